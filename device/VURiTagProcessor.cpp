/*
 * Replaces formatting tags in a byte text with the bytes its callbacks supply.
 * DecodificarTagsFormatacao walks the text and looks each tag up in FTags, then hands it to
 * TraduzirTag or TraduzirTagBloco. The latter calls back into the walk for a block's content, so
 * inner tags are translated before the block around them. Tags must be registered through AddTags
 * first, since unknown ones stay in the text as they are. escapeTagText is the counterpart for
 * outside text: its <lt> becomes "<" again during the walk.
 */
#include "device/VURiTagProcessor.h"

namespace {

// Kept in lower case because the walk compares it with a tag already lowered.
const QByteArray kEscape = QByteArrayLiteral("<lt>");

qsizetype indexOfCI(const QByteArray &hay, const QByteArray &needle, qsizetype from)
{
    // QByteArray lowers ASCII letters only, so lengths do not change and the index found also
    // holds in the original text.
    return hay.toLower().indexOf(needle.toLower(), from);
}

} // namespace

void TVURiTag::setNome(const QString &value)
{
    // "CE" becomes "<ce>" and " </CE> " becomes "</ce>"; an empty value ends up as "<>".
    QString n = value.trimmed().toLower();
    if (!n.startsWith('<'))
        n.prepend('<');
    if (!n.endsWith('>'))
        n.append('>');
    FNome = n;
}

TVURiTag *TVURiTags::New()
{
    // The list owns the tag. The pointer outlives later growth, because the vector moves only the
    // unique_ptrs, and ends with Clear().
    Add(std::make_unique<TVURiTag>());
    return m_items.back().get();
}

void TVURiTags::Add(std::unique_ptr<TVURiTag> tag)
{
    m_items.push_back(std::move(tag));
    // Numbering starts at 1. The tag must not be null, as it is written to here.
    m_items.back()->Sequencia = int(m_items.size());
}

TVURiTag *TVURiTags::AcharTag(const QString &nome) const
{
    // The angle brackets are not added here, so "n" does not find "<n>".
    const QString n = nome.toLower();
    for (const auto &t : m_items)
        if (t->Nome() == n)
            return t.get();
    return nullptr;
}

TVURiTag *TVURiTags::AcharTagBytes(const QByteArray &nome) const
{
    // An ASCII name in lower case (as every tag of a text is asked for) is compared as it is.
    for (const char c : nome)
        if (uchar(c) >= 0x80 || (c >= 'A' && c <= 'Z'))
            return AcharTag(QString::fromLatin1(nome));
    for (const auto &t : m_items)
        if (t->Nome() == QLatin1StringView(nome))
            return t.get();
    return nullptr;
}

void TVURiTagProcessor::AddTags(const QStringList &ArrayTags, const QStringList &ArrayHelp, bool TagEhBloco)
{
    for (qsizetype i = 0; i < ArrayTags.size(); ++i) {
        TVURiTag *t = FTags.New();
        t->setNome(ArrayTags[i]);
        // Help may be shorter than the tag list; the remaining tags keep an empty Ajuda.
        if (i < ArrayHelp.size())
            t->Ajuda = ArrayHelp[i];
        t->EhBloco = TagEhBloco;
    }
}

QByteArray TVURiTagProcessor::RemoverEscapes(const QByteArray &text)
{
    if (!text.contains('<'))
        return text;
    QByteArray out = text;
    qsizetype at = 0;
    while ((at = indexOfCI(out, kEscape, at)) >= 0) {
        out.replace(at, kEscape.size(), "<");
        // Stepping over the "<" just written keeps it from forming a new escape: "<lt>lt>" gives
        // "<lt>", not "<".
        at += 1;
    }
    return out;
}

QByteArray TVURiTagProcessor::DecodificarTagsFormatacao(const QByteArray &AString) const
{
    // With translation off, tags stay visible as text and only the escapes are undone.
    if (!TraduzirTags)
        return RemoverEscapes(AString);
    // One walk from left to right: what lies before `pos` is final (a replacement is never
    // scanned again), so the result is written once instead of the text being rewritten at
    // every tag.
    const QByteArray &text = AString;
    QByteArray out;
    qsizetype copiado = 0; // text from here on is not in `out` yet
    qsizetype pos = 0;
    for (;;) {
        qsizetype open = text.indexOf('<', pos);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf('>', open);
        if (close < 0)
            break;
        // The last "<" before the ">" opens the tag: in "a < b <n>" the tag is "<n>" and the first
        // "<" stays text.
        open = text.lastIndexOf('<', close);
        const QByteArray tag = text.mid(open, close - open + 1).toLower();
        qsizetype spanEnd = close + 1;
        QByteArray replacement;

        // Tested before the lookup, so the escape needs no registration.
        if (tag == kEscape) {
            replacement = "<";
        } else {
            const TVURiTag *known = FTags.AcharTagBytes(tag);
            if (!known) {
                // copiado stays behind, so this text is copied along with the next stretch or the
                // tail.
                pos = spanEnd; // printed literally
                continue;
            }
            if (!known->EhBloco) {
                replacement = TraduzirTag(tag);
            } else {
                // "<ean13>" is closed by "</ean13>". The first one found ends the block, so a
                // block cannot hold another of its own name.
                const QByteArray closing = "</" + tag.mid(1);
                const qsizetype end = indexOfCI(text, closing, spanEnd);
                if (end >= 0) {
                    replacement = TraduzirTagBloco(tag, text.mid(spanEnd, end - spanEnd));
                    spanEnd = end + closing.size();
                }
                // no closing tag: the opening tag alone is dropped
            }
        }
        const qsizetype spanLen = spanEnd - open;
        // A replacement equal to its source is left in the uncopied stretch, which saves building
        // a new text.
        if (replacement != QByteArrayView(text).sliced(open, spanLen)) {
            if (out.isEmpty())
                out.reserve(text.size());
            out += QByteArrayView(text).sliced(copiado, open - copiado);
            out += replacement;
            copiado = spanEnd;
        }
        pos = spanEnd;
    }
    // A span ends at least one byte in, so 0 means nothing was replaced.
    if (copiado == 0)
        return text;
    out += QByteArrayView(text).sliced(copiado);
    return out;
}

QByteArray TVURiTagProcessor::TraduzirTag(const QByteArray &ATag) const
{
    // Stays empty when tags are ignored or no callback is set, which removes the tag from the
    // output.
    QByteArray result;
    if (!ATag.isEmpty() && !IgnorarTags && OnTraduzirTag)
        OnTraduzirTag(ATag, result);
    return result;
}

QByteArray TVURiTagProcessor::TraduzirTagBloco(const QByteArray &ATag, const QByteArray &ConteudoBloco) const
{
    // The content is not walked here, so tags inside it come out as text, apart from <lt>.
    if (ATag.isEmpty() || IgnorarTags || ATag.toLower() == "<ignorar_tags>")
        return RemoverEscapes(ConteudoBloco);
    const QByteArray translated = DecodificarTagsFormatacao(ConteudoBloco);
    // Preset to the translated content, so a callback that leaves the result alone, or no
    // callback, still prints what the block holds.
    QByteArray result = translated;
    if (OnTraduzirTagBloco)
        OnTraduzirTagBloco(ATag, translated, result);
    return result;
}

void TVURiTagProcessor::RetornarTags(QStringList &AStringList, bool IncluiAjuda) const
{
    AStringList.clear();
    for (int i = 0; i < FTags.Count(); ++i) {
        const TVURiTag *t = FTags[i];
        QString line = t->Nome();
        if (IncluiAjuda)
            line += (t->EhBloco ? QStringLiteral(" - Bloco") : QString()) + QStringLiteral(" - ") + t->Ajuda;
        AStringList << line;
    }
}

QString escapeTagText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Escape a text once only: a second pass turns "<lt>" into "<lt>lt>", which prints as
        // "<lt>". Line breaks and tabs fall under the control characters and become blanks too.
        if (u == '<')
            out += QStringLiteral("<lt>");
        else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            out += QLatin1Char(' ');
        else
            out += c;
    }
    return out;
}

QByteArray escapeTagText(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto b = quint8(ch);
        if (b == '<')
            out += "<lt>";
        else if (b < 0x20 || b == 0x7F)
            out += ' ';
        else
            out += ch;
    }
    return out;
}
