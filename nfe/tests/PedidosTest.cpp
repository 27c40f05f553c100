// The request messages against the official schemas (xmllint, packages PL_008i2 and PL_009),
// their alerts, the voiding identifier and the event batch.
#include "NFeTestSupport.h"
#include "nfe/ws/NFeEvento.h"
#include "nfe/ws/NFePedidos.h"

#include <gtest/gtest.h>

using namespace nfetest;

namespace {

// 44 digits in fixed fields: 35, 1603, the CNPJ 11222333000181, 65, 001, 000000123, 1, 12345678
// and the last digit 6. The tests below lean on this layout: the leading 35 comes back as cOrgao,
// and altering the final 6 makes the key invalid.
const QString kChave = QStringLiteral("35160311222333000181650010000001231123456786");

// For "4.00" and "consSitNFe" the path ends in /schemas/PL_009_V4/consSitNFe_v4.00.xsd.
// PALMETRA_SOURCE_DIR has to be a string literal, since it is joined to the next one at compile
// time.
QString schema(const QString &versao, const QString &nome)
{
    // Anything other than exactly "4.00" falls back to the 3.10 package, so a further version
    // needs its own branch here.
    const QString pacote = versao == QLatin1String("4.00") ? QStringLiteral("PL_009_V4") : QStringLiteral("PL_008i2");
    return QStringLiteral(PALMETRA_SOURCE_DIR "/schemas/") + pacote + QLatin1Char('/') + nome + QStringLiteral("_v") +
           versao + QStringLiteral(".xsd");
}

// Matches by substring, so callers can give just the stable part of an alert, such as "Tamanho
// menor", without the field details around it. An empty list gives false.
bool temAlerta(const QStringList &alertas, const QString &texto)
{
    for (const QString &a : alertas)
        if (a.contains(texto))
            return true;
    return false;
}

TEST(Pedidos, ValidamNosSchemasOficiais)
{
    // Both layout versions go through the same three messages; the trace below tells which one a
    // failure belongs to.
    for (const QString versao : {QStringLiteral("3.10"), QStringLiteral("4.00")}) {
        SCOPED_TRACE(versao.toStdString());
        TConsStatServ st;
        st.tpAmb = taHomologacao;
        st.cUF = 35;
        st.Versao = versao;
        ASSERT_TRUE(st.GerarXML());
        // Compared as a whole string because element order and the position of xmlns and versao
        // matter here, which a contains() check would miss.
        EXPECT_EQ(st.Gerador().ArquivoFormatoXML(),
                  QStringLiteral("<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"") + versao +
                      QStringLiteral("\"><tpAmb>2</tpAmb><cUF>35</cUF><xServ>STATUS</xServ></consStatServ>"));

        TConsSitNFe sit;
        sit.tpAmb = taHomologacao;
        sit.chNFe = kChave;
        sit.Versao = versao;
        ASSERT_TRUE(sit.GerarXML());

        // Uses taProducao where the other two use taHomologacao, so both values of tpAmb, 1 and 2,
        // get written.
        TConsReciNFe rec;
        rec.tpAmb = taProducao;
        rec.nRec = QStringLiteral("351000000000123");
        rec.Versao = versao;
        ASSERT_TRUE(rec.GerarXML());
        EXPECT_EQ(rec.Gerador().ArquivoFormatoXML(),
                  QStringLiteral("<consReciNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"") + versao +
                      QStringLiteral("\"><tpAmb>1</tpAmb><nRec>351000000000123</nRec></consReciNFe>"));

        // Each generated text is paired with the schema of its own message and version. The query
        // by key has no exact comparison above, so its layout is checked only here.
        const struct {
            QString xml, schema;
        } docs[] = {
            {st.Gerador().ArquivoFormatoXML(), schema(versao, QStringLiteral("consStatServ"))},
            {sit.Gerador().ArquivoFormatoXML(), schema(versao, QStringLiteral("consSitNFe"))},
            {rec.Gerador().ArquivoFormatoXML(), schema(versao, QStringLiteral("consReciNFe"))},
        };
        for (const auto &d : docs) {
            const ResultadoXmllint r = xmllint(d.xml.toUtf8(), d.schema);
            NFE_EXIGE_XMLLINT(r);
            EXPECT_TRUE(r.ok) << d.schema.toStdString() << "\n" << r.mensagens.toStdString();
        }
    }
}

TEST(Pedidos, AlertasDeTamanhoEConteudo)
{
    TConsStatServ st;
    // Three digits for a two-digit field: generation reports failure, yet the XML keeps 150 whole
    // instead of cutting it to 15.
    st.cUF = 150;
    st.Versao = QStringLiteral("3.10");
    EXPECT_FALSE(st.GerarXML());
    EXPECT_TRUE(st.Gerador().ArquivoFormatoXML().contains(QStringLiteral("<cUF>150</cUF>")));
    EXPECT_TRUE(temAlerta(st.Gerador().ListaDeAlertas(), QStringLiteral("Tamanho maior que o máximo permitido")));
    // The opposite case: a single digit is padded with a zero, 5 becoming 05.
    TConsStatServ st5;
    st5.cUF = 5;
    st5.GerarXML();
    EXPECT_TRUE(st5.Gerador().ArquivoFormatoXML().contains(QStringLiteral("<cUF>05</cUF>")));

    // "NFe" plus the key is 47 characters and not all digits, so one value must raise both the
    // content and the size alert. The null string must raise the missing value alert.
    struct Caso {
        const char *nome;
        QString chave;
        QStringList alertas;
    } casos[] = {
        {"prefixo NFe", QStringLiteral("NFe") + kChave,
         {QStringLiteral("Conteúdo inválido"), QStringLiteral("Tamanho maior que o máximo permitido")}},
        {"vazia", QString(), {QStringLiteral("Nenhum valor informado")}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        TConsSitNFe s;
        s.chNFe = c.chave;
        s.Versao = QStringLiteral("3.10");
        EXPECT_FALSE(s.GerarXML());
        for (const QString &a : c.alertas)
            EXPECT_TRUE(temAlerta(s.Gerador().ListaDeAlertas(), a)) << a.toStdString();
    }
    TConsReciNFe r;
    // 16 digits, one more than the receipt number accepted in the first test. It is refused but
    // still written uncut.
    r.nRec = QStringLiteral("3510000000001234");
    EXPECT_FALSE(r.GerarXML());
    EXPECT_TRUE(r.Gerador().ArquivoFormatoXML().contains(QStringLiteral("<nRec>3510000000001234</nRec>")));
}

TEST(InutNFe, IdentificadorEAlertas)
{
    // A valid request that serves as the baseline: the cases further down copy it and spoil one
    // thing each, so it has to generate without alerts first.
    TinutNFe i;
    i.tpAmb = taHomologacao;
    i.cUF = 35;
    i.ano = 2016;
    i.CNPJ = QStringLiteral("11.222.333/0001-81");
    i.modelo = 65;
    i.serie = 1;
    i.nNFIni = 10;
    i.nNFFin = 12;
    i.xJust = QStringLiteral("NUMERACAO PULADA & PERDIDA");
    i.Versao = QStringLiteral("3.10");
    EXPECT_TRUE(i.GerarXML()) << i.Gerador().ListaDeAlertas().join(QLatin1Char('\n')).toStdString();
    // ID, then 35, year 16, the CNPJ without punctuation, 65, series 001, and the range as
    // 000000010 and 000000012: 2+2+2+14+2+3+9+9 = 43 characters.
    EXPECT_EQ(i.ID, QStringLiteral("ID35161122233300018165001000000010000000012"));
    EXPECT_EQ(i.ID.size(), 43);
    EXPECT_EQ(i.ano, 2016); // the caller's value stays
    const QString xml = i.Gerador().ArquivoFormatoXML();
    EXPECT_TRUE(xml.contains(QStringLiteral("<ano>16</ano>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<xJust>NUMERACAO PULADA &amp; PERDIDA</xJust>")));

    struct Caso {
        const char *nome;
        std::function<void(TinutNFe &)> mudar;
        QString alerta;
    } casos[] = {
        {"série 1000", [](TinutNFe &x) { x.serie = 1000; }, QStringLiteral("ID de inutilização inválido")},
        {"CPF", [](TinutNFe &x) { x.CNPJ = QStringLiteral("111.444.777-35"); }, QStringLiteral("ID de inutilização inválido")},
        {"faixa invertida", [](TinutNFe &x) { x.nNFIni = 7; x.nNFFin = 5; },
         QStringLiteral("O numero final não pode ser menor que o inicial")},
        {"justificativa curta", [](TinutNFe &x) { x.xJust = QStringLiteral("CURTA"); },
         QStringLiteral("Tamanho menor que o mínimo permitido")},
        {"justificativa vazia", [](TinutNFe &x) { x.xJust.clear(); }, QStringLiteral("Nenhum valor informado")},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        // The copy is taken after i was generated and so starts with a valid ID; the identifier
        // alerts appear only if GerarXML builds it again from the changed fields.
        TinutNFe x = i;
        c.mudar(x);
        EXPECT_FALSE(x.GerarXML());
        EXPECT_TRUE(temAlerta(x.Gerador().ListaDeAlertas(), c.alerta));
    }
    // Series 1000 takes four places instead of three, which makes the identifier 44 characters
    // long.
    TinutNFe serie = i;
    serie.serie = 1000;
    serie.GerarXML();
    // Not cut to "100": that would name another series.
    EXPECT_EQ(serie.ID, QStringLiteral("ID351611222333000181651000000000010000000012"));
}

TEST(EventoNFe, CancelamentoEAlertas)
{
    TEventoNFe ev;
    // Must come before GerarXML: dhEvento is set without an offset, and the expected text ends in
    // -03:00.
    configurarFuso(ev.TimeZoneConf());
    ev.idLote = 160301102030001;
    ev.Versao = QStringLiteral("1.00");
    // This reference is used again after the second Add() and by the later cases, so adding an
    // event must not move the earlier ones, and ev has to outlive them.
    TInfEvento &e = ev.Evento.Add().InfEvento;
    e.chNFe = kChave;
    e.CNPJ = QStringLiteral("11.222.333/0001-81");
    e.tpAmb = taHomologacao;
    e.dhEvento = QDateTime(QDate(2016, 5, 2), QTime(10, 15, 0));
    e.tpEvento = teCancelamento;
    e.nSeqEvento = 1;
    e.detEvento.nProt = QStringLiteral("135160000000001");
    e.detEvento.xJust = QStringLiteral("DESISTENCIA DO CLIENTE");
    TInfEvento &e2 = ev.Evento.Add().InfEvento;
    // Copied before generation, so the two events differ only in sequence number and their
    // identifiers must end in 01 and 02.
    e2 = e;
    e2.nSeqEvento = 2;
    ASSERT_TRUE(ev.GerarXML()) << ev.Gerador().ListaDeAlertas().join(QLatin1Char('\n')).toStdString();
    // ID, the event type 110111, the 44-digit key and the sequence in two digits: 2+6+44+2 = 54
    // characters.
    EXPECT_EQ(e.id, QStringLiteral("ID110111") + kChave + QStringLiteral("01"));
    EXPECT_EQ(e.id.size(), 54);
    EXPECT_EQ(e2.id, QStringLiteral("ID110111") + kChave + QStringLiteral("02"));
    const QString xml = ev.Gerador().ArquivoFormatoXML();
    // The trailing space limits the count to opening tags with attributes; closing tags and
    // envEvento don't match.
    EXPECT_EQ(xml.count(QStringLiteral("<evento ")), 2);
    EXPECT_TRUE(xml.contains(QStringLiteral("<cOrgao>35</cOrgao>"))); // from the key
    EXPECT_TRUE(xml.contains(QStringLiteral("<CNPJ>11222333000181</CNPJ>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<dhEvento>2016-05-02T10:15:00-03:00</dhEvento>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<tpEvento>110111</tpEvento>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<verEvento>1.00</verEvento><detEvento versao=\"1.00\"><descEvento>"
                                            "Cancelamento</descEvento><nProt>135160000000001</nProt>")));

    // Each case breaks one field of the valid event: a 14-character justification, a protocol of
    // 10 digits instead of 15, and a key that keeps its 44 digits but ends in 1 instead of 6.
    struct Caso {
        const char *nome;
        std::function<void(TInfEvento &)> mudar;
        QString alerta;
    } casos[] = {
        {"justificativa de 14", [](TInfEvento &x) { x.detEvento.xJust = QStringLiteral("DESISTENCIA DO"); },
         QStringLiteral("Tamanho menor")},
        {"protocolo de 10", [](TInfEvento &x) { x.detEvento.nProt = QStringLiteral("1351600000"); },
         QStringLiteral("Tamanho menor")},
        {"chave com dígito errado", [](TInfEvento &x) { x.chNFe.chop(1); x.chNFe += QLatin1Char('1'); },
         QStringLiteral("Chave de NFe inválida")},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        TEventoNFe um;
        um.Versao = QStringLiteral("1.00");
        TInfEvento &x = um.Evento.Add().InfEvento;
        // Brings along the id already generated for e, as do the copies further down.
        x = e;
        c.mudar(x);
        EXPECT_FALSE(um.GerarXML());
        EXPECT_TRUE(temAlerta(um.Gerador().ListaDeAlertas(), c.alerta));
        // Even a refused batch is written through to its closing tag, so an alert doesn't stop
        // generation halfway.
        EXPECT_TRUE(um.Gerador().ArquivoFormatoXML().endsWith(QStringLiteral("</envEvento>")));
    }
    // Sequence 100 needs three digits, giving an identifier of 55 characters. This length is
    // accepted without the invalid ID alert, unlike the four-digit series in the voiding request.
    TEventoNFe cem;
    TInfEvento &c = cem.Evento.Add().InfEvento;
    c = e;
    c.nSeqEvento = 100;
    cem.GerarXML();
    EXPECT_EQ(c.id.size(), 55);
    EXPECT_FALSE(temAlerta(cem.Gerador().ListaDeAlertas(), QStringLiteral("ID de Evento inválido")));

    TEventoNFe autor;
    TInfEvento &a = autor.Evento.Add().InfEvento;
    a = e;
    // 13 digits fit neither a CNPJ (14) nor a CPF (11), so neither element may be written.
    a.CNPJ = QStringLiteral("1122233300018");
    autor.GerarXML();
    EXPECT_FALSE(autor.Gerador().ArquivoFormatoXML().contains(QStringLiteral("<CNPJ>")));
    EXPECT_FALSE(autor.Gerador().ArquivoFormatoXML().contains(QStringLiteral("<CPF>")));
}

TEST(EventoNFe, ErrosDoModeloSaoDaFamiliaDFe)
{
    // With no key filled in there are no leading digits to take the cOrgao from, so the getter
    // throws rather than returning a number.
    TInfEvento e;
    EXPECT_THROW((void)e.cOrgao(), EVURiDFeException);
    e.tpEvento = teGTV;
    EXPECT_THROW((void)e.DescEvento(), EVURiDFeException);
    // The same error must also be catchable as EventoException, so handlers for the general type
    // keep working. If it weren't, it would escape this try and fail the test. The throw itself is
    // already required by the line above.
    try {
        (void)e.DescEvento();
    } catch (const EventoException &x) {
        EXPECT_EQ(x.Message(), QStringLiteral("Descrição do Evento não Implementado!"));
    }
    TDetEvento d;
    // An empty text selects the standard condition of use, while any other text is kept as given.
    d.setxCondUso(QString());
    EXPECT_EQ(d.xCondUso(), kCondicaoUsoCCe);
    d.setxCondUso(QStringLiteral("outra"));
    EXPECT_EQ(d.xCondUso(), QStringLiteral("outra"));
}

} // namespace
