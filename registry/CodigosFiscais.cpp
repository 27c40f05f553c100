/*
 * Supplies the ICMS code lists and decides whether a product's codes suit the company and the
 * document type. The lists are built once, on first use, and handed out by reference. ValidaICMS
 * looks each given code up in them and then applies the rules of the regime, whose number
 * RegimeEmpresa reads from the database. It touches no database itself, so the caller passes the
 * regime in, and it returns the first refusal found, with the field to go back to.
 */
#include "registry/CodigosFiscais.h"

#include "data/FbStatement.h"
#include "data/LibrarySql.h"

#include <QStringList>

namespace CodigosFiscais {

const QList<Codigo> &CFOPs()
{
    // Also the whole set that ValidaICMS accepts: a CFOP left out here is refused on the form, so
    // adding a line both offers the code and allows it.
    static const QList<Codigo> l = {
        {"5101", "Venda de produção do estabelecimento"},
        {"5102", "Venda de mercadoria adquirida ou recebida de terceiros"},
        {"5103", "Venda de produção do estabelecimento, efetuada fora do estabelecimento"},
        {"5104", "Venda de mercadoria adquirida ou recebida de terceiros, efetuada fora do estabelecimento"},
        {"5115", "Venda de mercadoria adquirida ou recebida de terceiros, recebida anteriormente em consignação mercantil"},
        {"5401", "Venda de produção do estabelecimento em operação com produto sujeito a substituição tributária, "
                 "como contribuinte substituto"},
        {"5403", "Venda de mercadoria adquirida ou recebida de terceiros em operação com mercadoria sujeita a "
                 "substituição tributária, como contribuinte substituto"},
        {"5405", "Venda de mercadoria adquirida ou recebida de terceiros em operação com mercadoria sujeita a "
                 "substituição tributária, como contribuinte substituído"},
        {"5656", "Venda de combustível ou lubrificante adquirido ou recebido de terceiros destinado a consumidor ou "
                 "usuário final"},
        {"5667", "Venda de combustível ou lubrificante a consumidor ou usuário final estabelecido em outra unidade da "
                 "Federação"},
        {"5933", "Prestação de serviço tributado pelo ISSQN"},
    };
    return l;
}

const QList<Codigo> &CSTs()
{
    // The list is the product of two small tables, built by a lambda that runs only on the first
    // call.
    static const QList<Codigo> l = [] {
        const Codigo origens[] = {
            {"0", "Nacional"},
            {"1", "Estrangeira, importação direta"},
            {"2", "Estrangeira, adquirida no mercado interno"},
            {"3", "Nacional, conteúdo de importação acima de 40%"},
            {"4", "Nacional, processos produtivos básicos"},
            {"5", "Nacional, conteúdo de importação até 40%"},
            {"6", "Estrangeira, importação direta, sem similar nacional"},
            {"7", "Estrangeira, mercado interno, sem similar nacional"},
            {"8", "Nacional, conteúdo de importação acima de 70%"},
        };
        // These two-digit endings are also what the CF-e rule in ValidaICMS compares, after
        // dropping the origin digit; a change here may need one there.
        const Codigo situacoes[] = {
            {"00", "Tributada integralmente"},
            {"10", "Tributada e com cobrança do ICMS por substituição tributária"},
            {"20", "Com redução de base de cálculo"},
            {"30", "Isenta ou não tributada e com cobrança do ICMS por substituição tributária"},
            {"40", "Isenta"},
            {"41", "Não tributada"},
            {"50", "Suspensão"},
            {"51", "Diferimento"},
            {"60", "ICMS cobrado anteriormente por substituição tributária"},
            {"70", "Com redução de base de cálculo e cobrança do ICMS por substituição tributária"},
            {"90", "Outras"},
        };
        QList<Codigo> out;
        // Nine origins times eleven situations make 99 codes, grouped by origin: "0" + "00" gives
        // "000" first and "8" + "90" gives "890" last. The origin follows the situation in
        // brackets, as in "Isenta (Nacional)".
        for (const Codigo &o : origens)
            for (const Codigo &s : situacoes)
                out.push_back({o.codigo + s.codigo, s.descricao + QStringLiteral(" (") + o.descricao + QLatin1Char(')')});
        return out;
    }();
    return l;
}

const QList<Codigo> &CSOSNs()
{
    static const QList<Codigo> l = {
        {"101", "Tributada pelo Simples Nacional com permissão de crédito"},
        {"102", "Tributada pelo Simples Nacional sem permissão de crédito"},
        {"103", "Isenção do ICMS no Simples Nacional para faixa de receita bruta"},
        {"201", "Tributada com permissão de crédito e com cobrança do ICMS por substituição tributária"},
        {"202", "Tributada sem permissão de crédito e com cobrança do ICMS por substituição tributária"},
        {"203", "Isenção para faixa de receita bruta e com cobrança do ICMS por substituição tributária"},
        {"300", "Imune"},
        {"400", "Não tributada pelo Simples Nacional"},
        {"500", "ICMS cobrado anteriormente por substituição tributária ou por antecipação"},
        {"900", "Outros"},
    };
    return l;
}

int RegimeEmpresa(int idEmpresa)
{
    // Stays -1 when the company does not exist or its CRT is null, which keeps "not set" apart
    // from 0, a regime of its own.
    int crt = -1;
    LibrarySql::emTransacao(
        [&](FbTransaction &tr) {
            FbStatement st(LibrarySql::conexao());
            st.Prepare(tr, QStringLiteral("select crt from empresa where id = :pID"));
            st.setParam(QStringLiteral("pID"), idEmpresa);
            st.Execute(tr);
            if (st.Fetch() && !st.value(0).isNull())
                crt = st.value(0).toInt();
        },
        true);
    return crt;
}

namespace {
// An exact text comparison, so callers must trim first; " 102" would not be found.
bool naLista(const QList<Codigo> &l, const QString &c)
{
    for (const Codigo &x : l)
        if (x.codigo == c)
            return true;
    return false;
}
} // namespace

// Checks run from general to specific: the CFOP, then whether each given code exists, then the
// regime. Only the first problem is returned, so a product with several is corrected one message
// at a time. A crt other than 0, 1 or 2 skips the regime rules, and both CST and CSOSN may then be
// blank.
Recusa ValidaICMS(int crt, int modoDocumento, const QString &cfop, const QString &cst, const QString &csosn)
{
    const QString f = cfop.trimmed(), t = cst.trimmed(), s = csosn.trimmed();
    if (f.isEmpty())
        return {QStringLiteral("CFOP_INTERNO"), QStringLiteral("Informe o CFOP do produto.")};
    if (!naLista(CFOPs(), f))
        return {QStringLiteral("CFOP_INTERNO"), QStringLiteral("O CFOP %1 não é um CFOP de venda. Escolha um CFOP da lista.").arg(f)};
    // A blank code passes here, because whether it is required depends on the regime below. A
    // given one must exist even where the regime will refuse it, so a mistyped CST is reported as
    // unknown first.
    if (!t.isEmpty() && !naLista(CSTs(), t))
        return {QStringLiteral("CST_INTERNO"), QStringLiteral("O CST %1 não existe. Escolha um CST da lista.").arg(t)};
    if (!s.isEmpty() && !naLista(CSOSNs(), s))
        return {QStringLiteral("CSOSN_INTERNO"), QStringLiteral("O CSOSN %1 não existe. Escolha um CSOSN da lista.").arg(s)};
    if (crt == 0) {
        // The wrong kind of code is refused before the missing one is asked for: with a CST given
        // and the CSOSN blank, the user is first told to clear the CST.
        if (!t.isEmpty())
            return {QStringLiteral("CST_INTERNO"),
                    QStringLiteral("A empresa é do Simples Nacional: o produto leva CSOSN, não CST. Deixe o CST em branco.")};
        if (s.isEmpty())
            return {QStringLiteral("CSOSN_INTERNO"), QStringLiteral("A empresa é do Simples Nacional: informe o CSOSN do produto.")};
        // The CF-e has a group only for these.
        if (modoDocumento == 2 && s != QLatin1String("102") && s != QLatin1String("300") && s != QLatin1String("400")
            && s != QLatin1String("500") && s != QLatin1String("900"))
            return {QStringLiteral("CSOSN_INTERNO"),
                    QStringLiteral("O CF-e aceita apenas os CSOSN 102, 300, 400, 500 e 900.")};
    } else if (crt == 1 || crt == 2) {
        // Mirror of the branch above: a CSOSN must be blank and a CST is required.
        if (!s.isEmpty())
            return {QStringLiteral("CSOSN_INTERNO"),
                    QStringLiteral("A empresa não é do Simples Nacional: o produto leva CST, não CSOSN. Deixe o CSOSN em branco.")};
        if (t.isEmpty())
            return {QStringLiteral("CST_INTERNO"), QStringLiteral("A empresa não é do Simples Nacional: informe o CST do produto.")};
        // Situations without the origin digit. Of the list in CSTs, 10, 30, 51 and 70 are left
        // out.
        static const QStringList doCFe = {"00", "20", "90", "40", "41", "50", "60"};
        // The list check above guarantees three characters here, so mid(1) is the two-digit
        // situation. With modoDocumento 2, "060" gives "60" and is accepted, while "010" gives
        // "10" and is refused whatever its origin.
        if (modoDocumento == 2 && !doCFe.contains(t.mid(1)))
            return {QStringLiteral("CST_INTERNO"),
                    QStringLiteral("O CF-e aceita apenas os CST 00, 20, 40, 41, 50, 60 e 90 (após a origem).")};
    }
    // A Recusa with both texts empty means accepted.
    return {};
}

} // namespace CodigosFiscais
