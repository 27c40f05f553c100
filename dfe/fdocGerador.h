#pragma once
// Flat-text writer under every fiscal XML document: the writer calls groups and fields in
// document order; every broken layout rule becomes one line of ListaDeAlertas, nothing is refused.
#include "dfe/fdocConversao.h"

#include <QString>
#include <QStringList>
#include <QVariant>

class TGeradorOpcoes
{
public:
    QChar DecimalChar = QLatin1Char('.');
    bool SomenteValidar = false;   // check and fill the alert list, write nothing
    bool IdentarXML = false;       // one element per line, indented
    bool RetirarEspacos = true;
    bool RetirarAcentos = true;
    int NivelIdentacao = 0;        // changed by wGrupo
    int TamanhoIdentacao = 3;
    bool SuprimirDecimais = false; // integral decimals without their fraction
    bool TagVaziaNoFormatoResumido = true;
    QString FormatoAlerta = QStringLiteral("TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
};

// Alert texts of the generator.
inline const QString ERR_MSG_VAZIO = QStringLiteral("Nenhum valor informado");
inline const QString ERR_MSG_MENOR = QStringLiteral("Tamanho menor que o mínimo permitido");
inline const QString ERR_MSG_MAIOR = QStringLiteral("Tamanho maior que o máximo permitido");
inline const QString ERR_MSG_INVALIDO = QStringLiteral("Conteúdo inválido");

class TGerador
{
public:
    TGerador();

    // Opens TAG, or closes it when TAG begins with "/"; a TAG ending with "/" is self-closing.
    // TAG may carry attribute text after its name.
    void wGrupo(const QString &TAG, const QString &ID = QString(), bool Identar = true);

    // One element. ocorrencias: 0 optional, 1 mandatory. Date and time kinds take a QDate,
    // QDateTime or QTime (a null one, or 1899-12-30, is "no date"); a value of another type
    // raises EConvertError. Numbers take any QVariant convertible to a number (also its text
    // with "." or "," as separator).
    void wCampo(TpcnTipoCampo Tipo, const QString &ID, const QString &TAG, int min, int max, int ocorrencias,
                const QVariant &valor, const QString &Descricao = QString(), bool ParseTextoXML = true,
                const QString &Atributo = QString());

    void wCampoCNPJCPF(const QString &ID1, const QString &ID2, const QString &CNPJCPF, bool obrigatorio = true,
                       bool PreencheZeros = true);

    void wAlerta(const QString &ID, const QString &TAG, const QString &Descricao, const QString &Alerta);
    void wTexto(const QString &Texto);

    // Companion fixed-layout text output; no layout is loaded in this system.
    void gtNivel(const QString &ID);
    void gtCampo(const QString &Tag, const QString &Conteudo);
    void gtAjustarRegistros(const QString &ID);

    QString &ArquivoFormatoXML() { return m_xml; }
    const QString &ArquivoFormatoXML() const { return m_xml; }
    void setArquivoFormatoXML(const QString &s) { m_xml = s; }
    QString &ArquivoFormatoTXT() { return m_txt; }
    const QString &ArquivoFormatoTXT() const { return m_txt; }
    void setArquivoFormatoTXT(const QString &s) { m_txt = s; }
    QStringList &LayoutArquivoTXT() { return m_layoutTxt; }
    QStringList &ListaDeAlertas() { return m_alertas; }
    const QStringList &ListaDeAlertas() const { return m_alertas; }
    const QString &TagNivel() const { return m_tagNivel; }
    void setTagNivel(const QString &s) { m_tagNivel = s; }
    const QString &IDNivel() const { return m_idNivel; }
    TGeradorOpcoes &Opcoes() { return m_opcoes; }
    const TGeradorOpcoes &Opcoes() const { return m_opcoes; }

    // "|name1|name2|" lists: tags beginning with a name stay out of TagNivel / lower the indent.
    QString FIgnorarTagNivel;
    QString FIgnorarTagIdentacao;

private:
    QString indent() const;
    // Room for n more characters at the end of the text; their place.
    char16_t *reservarFim(qsizetype n);
    // TagNaLista(TAG, FIgnorarTagNivel), answered from the names' initials when it can.
    bool ignorarNivel(const QString &TAG);

    QString m_xml;
    QString m_txt;
    QStringList m_layoutTxt;
    QStringList m_alertas;
    QString m_tagNivel;
    QString m_idNivel;
    TGeradorOpcoes m_opcoes;
    QString m_listaNivel;
    quint64 m_iniciaisNivel[2] = {0, 0};
    bool m_iniciaisForaAscii = false;
};
