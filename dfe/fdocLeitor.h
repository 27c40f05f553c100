#pragma once
// Text-search reader under every fiscal XML document taken in: cut a group out of a group
// with rExtrai (it becomes Grupo), read its fields with rCampo and attributes with rAtributo.
#include "dfe/fdocConversao.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

class TLeitor
{
public:
    TLeitor();

    // Reads the file (a byte-order mark selects UTF-8 or UTF-16; otherwise UTF-8 when valid,
    // else Latin-1), lines joined by "\r\n". A missing file raises EInOutError.
    bool CarregarArquivo(const QString &CaminhoArquivo);

    // The item-th group TagInicio..TagFim cut out of the group held at level nivel-1 (1 to 9).
    QString rExtrai(int nivel, const QString &TagInicio, const QString &TagFim = QString(), int item = 1);

    // One field of Grupo. Results: tcStr/tcEsp QString; tcInt qlonglong; decimals double;
    // dates QDate, date-time QDateTime, times QTime (null when the field is missing or empty).
    // A content that is not a value of its kind raises EConvertError.
    QVariant rCampo(TpcnTipoCampo Tipo, const QString &TAG, const QString &TAGparada = QString());
    QString rCampoCNPJCPF(const QString &TAGparada = QString());
    QVariant rAtributo(const QString &Atributo, const QString &Tag = QString());

    const QString &Arquivo() const { return m_arquivo; }
    // The text is kept with its tags in one form (see NormalizaTags).
    void setArquivo(const QString &s);
    // A text already in that form: Arquivo() itself, or a stretch of it from a tag to a tag
    // (an item being read), so it is not rewritten a second time.
    void setArquivoNormalizado(const QString &s);
    const QString &Grupo() const { return m_grupo; }
    void setGrupo(const QString &s) { m_grupo = s; }

    // Start and end tags rewritten in the one form the searches look for: white space inside a
    // tag (line breaks, tabs, several blanks) becomes one blank between attributes and none
    // before '>' or "/>", attribute values take double quotes. Text, comments, CDATA and
    // processing instructions are kept as they are.
    static QString NormalizaTags(const QString &s);
    // EConvertError naming the document when the text is not well-formed XML (cut short,
    // unbalanced, bad characters) or holds no element.
    static void VerificaXML(const QString &texto, const QString &documento);

private:
    // Where the next close tag lies in a level's text, kept so that walking its items
    // one by one searches each stretch once.
    struct Busca
    {
        quint64 versao = 0;
        QString alvo;
        qsizetype de = 0;
        qsizetype pos = -1;
    };
    struct Passeio
    {
        quint64 versao = 0;
        QString fecho;
        int saltados = 0;    // items skipped so far
        qsizetype inicio = 0; // offset in the parent level after them
    };
    qsizetype proximo(int nivelPai, Busca &b, const QString &alvo, qsizetype de);

    // Where each '<' of a text lies and the name after it: the searches for a tag of a group
    // read many times walk its tags instead of its characters. Kept for the few texts in use
    // (a level and the group cut from it share one), known by their buffer, which the copy
    // held here keeps alive.
    struct Marca
    {
        qsizetype pos;  // the '<'
        qsizetype nome; // the name's start
        qsizetype tamanho;
        char16_t depois; // the character after the name, 0 at the end of the text
        bool fecho;      // "</"
        quint32 chave;   // of the name with its case folded
    };
    // The marks by their name's key too (each bucket in text order): a field looked for in a
    // group walks the few tags that may be it, not all of them.
    static constexpr int kBaldes = 64;
    struct Indice
    {
        QString texto;
        std::vector<Marca> marcas;
        std::vector<quint32> ordem;
        quint32 inicioBalde[kBaldes + 1] = {};
        quint64 uso = 0;
    };
    const Indice *indice(const QString &texto);
    Indice &slotLivre();
    static void montaBaldes(Indice &ix);
    // The index of a text cut from an indexed one (a group from its parent), from the parent's marks.
    void indiceDoTrecho(const Indice &pai, qsizetype inicio, const QString &trecho);
    static qsizetype achaTag(const Indice &ix, qsizetype de, bool fecho, QStringView nome, char16_t depois, qsizetype ate,
                             bool semCaixa);
    Indice m_indices[6];
    quint64 m_usos = 0;
    void novaVersao(int nivel) { m_versao[nivel] = ++m_contador; }

    QString m_arquivo;
    QString m_grupo;
    QStringList m_nivel; // levels 0 to 9
    quint64 m_contador = 0;
    quint64 m_versao[10] = {};
    Busca m_buscaFecho[10];
    Busca m_buscaSufixo[10];
    Passeio m_passeio[10];
    // Where each level's text was cut from its parent.
    struct Corte
    {
        quint64 versaoPai = 0;
        qsizetype inicio = -1;
        qsizetype tamanho = -1;
    };
    Corte m_corte[10];
};
