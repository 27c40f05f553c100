/*
 * Stores user passwords as salted PBKDF2 hashes and checks typed ones against them, still
 * accepting rows that hold the older transform. Hash writes a self-describing text of five parts
 * separated by "$", and Confere reads the salt and iteration count back from it to repeat the
 * derivation. Regrava stores a fresh hash for a user, widening the column first when it is too
 * narrow.
 */
#include "data/SenhaUsuario.h"

#include "data/FbConnection.h"
#include "data/FbStatement.h"
#include "data/Library.h"
#include "data/LibrarySql.h"
#include "data/LibraryText.h"

#include <QByteArray>
#include <QStringList>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace SenhaUsuario {

namespace {

// Marks the new format in the stored text. Changing it would send the hashes already stored down
// the path of the old transform.
const QString kPrefixo = QStringLiteral("PBKDF2");
// Written into each hash, so a change applies to new hashes only and the stored ones keep
// verifying with their own count.
constexpr int kIteracoes = 60000;
constexpr int kSal = 16;
// Confere demands exactly this many bytes, so changing it would refuse every hash already stored.
constexpr int kTamanho = 32;
// Wide enough for the hash text (about 90 characters).
constexpr int kLarguraColuna = 120;

// Derives the key from the UTF-8 bytes of the password; the same password, salt and count give the
// same 32 bytes, which is what the check relies on.
QByteArray deriva(const QString &senha, const QByteArray &sal, int iteracoes)
{
    const QByteArray s = senha.toUtf8();
    QByteArray out(kTamanho, '\0');
    if (PKCS5_PBKDF2_HMAC(s.constData(), int(s.size()), reinterpret_cast<const unsigned char *>(sal.constData()),
                          int(sal.size()), iteracoes, EVP_sha256(), kTamanho,
                          reinterpret_cast<unsigned char *>(out.data()))
        != 1)
        throw Exception(QStringLiteral("Não foi possível calcular o resumo da senha."));
    return out;
}

} // namespace

// A new random salt each time makes two users with the same password hold different texts. Base64
// never contains "$", so the parts split cleanly; the lengths are 6, 6, 5, 24 and 44, which with
// four separators make 89 characters.
QString Hash(const QString &senha)
{
    QByteArray sal(kSal, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(sal.data()), kSal) != 1)
        throw Exception(QStringLiteral("Não foi possível gerar o sal da senha."));
    return QStringList{kPrefixo, QStringLiteral("sha256"), QString::number(kIteracoes),
                       QString::fromLatin1(sal.toBase64()), QString::fromLatin1(deriva(senha, sal, kIteracoes).toBase64())}
        .join(QLatin1Char('$'));
}

bool SemSenha(const QString &armazenada)
{
    return armazenada.trimmed().isEmpty();
}

bool Confere(const QString &digitada, const QString &armazenada, bool *antiga)
{
    if (antiga)
        *antiga = false;
    // Nobody proves anything with an empty field, whatever the row holds (a row written without
    // a password by a back office or by hand would otherwise match it).
    if (digitada.isEmpty() || SemSenha(armazenada))
        return false;
    const QStringList p = armazenada.trimmed().split(QLatin1Char('$'));
    // Text that lacks the prefix or the five parts is treated as the old form.
    if (p.size() == 5 && p[0] == kPrefixo) {
        bool ok = false;
        const int iteracoes = p[2].toInt(&ok);
        // Checked before deriving, since the count comes from the row and a huge one would hold
        // the login for a long time.
        if (p[1] != QLatin1String("sha256") || !ok || iteracoes < 1 || iteracoes > 10000000)
            return false;
        const auto sal = QByteArray::fromBase64Encoding(p[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        const auto esperado = QByteArray::fromBase64Encoding(p[4].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // The comparison below reads 32 bytes from both sides, so a key of another length must
        // stop here.
        if (!sal || !esperado || esperado.decoded.size() != kTamanho)
            return false;
        const QByteArray calculado = deriva(digitada, *sal, iteracoes);
        // Takes the same time wherever the first difference lies.
        return CRYPTO_memcmp(calculado.constData(), esperado.decoded.constData(), size_t(kTamanho)) == 0;
    }
    // The old transform of the text (the column may hold it padded).
    const bool igual = CriptografaTexto(digitada, ChaveCriptografia()) == armazenada;
    // Set only on a match, telling the caller that the password is right but the row still holds
    // the old form.
    if (igual && antiga)
        *antiga = true;
    return igual;
}

void Regrava(int idUsuario, const QString &senha)
{
    FbConnection &c = LibrarySql::conexao();
    int largura = 0;
    {
        FbTransaction tr(c);
        tr.Start(true, false);
        FbStatementLease stLease = c.statement(tr, QStringLiteral("select f.rdb$character_length from rdb$relation_fields r join rdb$fields f "
                                      "on f.rdb$field_name = r.rdb$field_source where r.rdb$relation_name = 'USUARIOS' "
                                      "and r.rdb$field_name = 'SENHA'"));
        FbStatement &st = *stLease;
        st.Execute(tr);
        if (st.Fetch())
            largura = st.value(0).toInt();
        st.CloseCursor();
        tr.Commit();
    }
    // The width stays 0 when the column is not found, and then nothing is altered. A width of 40
    // becomes 120, while one already at 120 or more is left alone.
    if (largura > 0 && largura < kLarguraColuna)
        c.ExecuteDirect(QStringLiteral("alter table usuarios alter column senha type varchar(%1)").arg(kLarguraColuna));
    // A transaction of its own, begun after the column change, so the hash is written to the
    // widened column.
    FbTransaction tr(c);
    tr.Start(false, false);
    FbStatementLease stLease = c.statement(tr, QStringLiteral("update usuarios set senha = :pSenha where id = :pID"));
    FbStatement &st = *stLease;
    st.setParam(QStringLiteral("pSenha"), Hash(senha));
    st.setParam(QStringLiteral("pID"), idUsuario);
    st.Execute(tr);
    tr.Commit();
}

} // namespace SenhaUsuario
