#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// One tag of the printer formatting language.
class TVURiTag
{
public:
    const QString &Nome() const { return FNome; }
    // Trimmed, lower case, with its angle brackets.
    void setNome(const QString &value);
    int Tamanho() const { return int(FNome.size()); }
    QString Ajuda;
    bool EhBloco = false;
    int Sequencia = 0;

private:
    QString FNome;
};

class TVURiTags
{
public:
    TVURiTag *New();
    void Add(std::unique_ptr<TVURiTag> tag);
    // First tag of that name (case-insensitive), or nullptr.
    TVURiTag *AcharTag(const QString &nome) const;
    TVURiTag *AcharTagBytes(const QByteArray &nome) const;
    int Count() const { return int(m_items.size()); }
    TVURiTag *operator[](int i) const { return m_items[size_t(i)].get(); }
    void Clear() { m_items.clear(); }

private:
    std::vector<std::unique_ptr<TVURiTag>> m_items;
};

// Finds the tags of a byte text and asks its owner to translate each one. Texts are byte strings.
//
// Beside the registered tags it always knows the escape <lt>, which becomes a literal "<": text that
// comes from outside (product descriptions, consumer names, notes) goes through escapeTagText()
// before it is put into a tagged line, so a description holding "<n>" or "</corte_total>" prints
// as text and never becomes a printer command.
class TVURiTagProcessor
{
public:
    using TraduzirTagFn = std::function<void(const QByteArray &ATag, QByteArray &TagTraduzida)>;
    using TraduzirTagBlocoFn =
        std::function<void(const QByteArray &ATag, const QByteArray &ConteudoBloco, QByteArray &BlocoTraduzido)>;

    void AddTags(const QStringList &ArrayTags, const QStringList &ArrayHelp, bool TagEhBloco);
    QByteArray DecodificarTagsFormatacao(const QByteArray &AString) const;
    QByteArray TraduzirTag(const QByteArray &ATag) const;
    QByteArray TraduzirTagBloco(const QByteArray &ATag, const QByteArray &ConteudoBloco) const;
    void RetornarTags(QStringList &AStringList, bool IncluiAjuda = true) const;

    TVURiTags &Tags() { return FTags; }
    const TVURiTags &Tags() const { return FTags; }

    bool IgnorarTags = false;
    bool TraduzirTags = true;
    TraduzirTagFn OnTraduzirTag;
    TraduzirTagBlocoFn OnTraduzirTagBloco;

    // "<lt>" back to "<" in a text printed without translation.
    static QByteArray RemoverEscapes(const QByteArray &text);

private:
    TVURiTags FTags;
};

// Makes outside text safe to put into a tagged line: every "<" becomes the escape <lt> and control
// characters (which could carry raw printer commands) become blanks. Every caller that puts
// product, consumer or note texts into the tag language uses it.
QString escapeTagText(const QString &text);
QByteArray escapeTagText(const QByteArray &text);
