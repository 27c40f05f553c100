// The parts of the registration that talk to files and services: the GTIN check, the IBPT
// table reader, the NCM query page and the two postal-code services.
#include "registry/Cadastros.h"
#include "registry/ConsultaCEP.h"
#include "registry/VURiIBPTax.h"
#include "registry/VURiNCMs.h"
#include "testing/HttpFake.h"

#include <QElapsedTimer>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

// A letter or a space in a code of an accepted length gets the digits message, and eleven plain
// digits get the length message. The check digit is what the weighted sum lacks to the next
// multiple of ten, with weights 3 and 1 alternating from the right. For 7891000315507 the first
// twelve digits weigh 73, so 7 is due; with the packing level 1 in front they weigh 76, so
// 17891000315504 ends in 4.
TEST(GTIN, CheckDigitLengthAndDigitsWithTheFormsMessages)
{
    const QString soNumeros = "Código GTIN inválido, o código GTIN deve conter somente números.";
    const QString tamanho = "Código GTIN inválido, o código GTIN deve ter 8, 12, 13 ou 14 caracteres.";
    const QString digito = "Código GTIN inválido.";
    // An empty erro stands for an accepted code. The twelve digits 789100031550 are the EAN-13
    // without its last digit: the length is accepted, but as a UPC-A the first eleven weigh 83, so
    // 7 would be due where the code ends in 0.
    const struct { const char *codigo; QString erro; } casos[] = {
        {"7891000315507", ""},          // EAN-13 of a real package
        {"7891000315508", digito},      // same with a wrong check digit
        {"96385074", ""},               // EAN-8 from the GS1 examples
        {"036000291452", ""},           // UPC-A from the GS1 examples
        {"17891000315504", ""},         // GTIN-14 of the EAN-13 above, packing level 1
        {"789100031550", digito},       // twelve digits, not a UPC-A
        {"78910003155", tamanho},
        {"7891000A15507", soNumeros},
        {"7891 000315507", soNumeros},
    };
    for (const auto &c : casos) {
        // EXPECT_EQ lets the loop go on after a mismatch, so the trace is what tells which code
        // failed.
        SCOPED_TRACE(c.codigo);
        EXPECT_EQ(Cadastros::ValidaGTIN(QString::fromLatin1(c.codigo)), c.erro);
    }
}

// --- IBPT table ----------------------------------------------------------------------------------

TEST(IBPTax, FieldsQuotedBlankSkippedAndTrailingEmpty)
{
    // A semicolon outside quotes ends a field, so three of them give four fields and an empty line
    // still gives one empty field. Blanks and tabs before a field are dropped. Inside quotes the
    // semicolon is content and a doubled quote stands for one, which turns the quoted part of the
    // second case into c;"d".
    const struct { const char *linha; QStringList campos; } casos[] = {
        {"01012100;;0;Reprodutores", {"01012100", "", "0", "Reprodutores"}},
        {"a; \t b;\"c;\"\"d\"\"\";e;", {"a", "b", "c;\"d\"", "e", ""}},
        {";;;", {"", "", "", ""}},
        {"", {""}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.linha);
        EXPECT_EQ(TVURiIBPTax::divideCampos(QString::fromUtf8(c.linha)), c.campos);
    }
}

TEST(IBPTax, RowsRatesValidityAndReportedLines)
{
    TVURiIBPTax t;
    QStringList erros;
    // The rows that are refused reach the caller through this callback and not as an exception, so
    // one bad row does not end the reading of those after it.
    t.OnErroImportacao = [&](const QString &, const QString &e) { erros << e; };
    t.Arquivo = {
        "codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;municipal;vigenciainicio;vigenciafim;chave;versao;fonte",
        "22021000;;0;Refrigerantes;13,45;15.45;18,00;0;01/07/2026;31/12/2026;A1B2C3;26.1.A;IBPT",
        ";;;",
        "",
        "19059090;1;0;Outros;abc;1;2;3;01/07/2026;31/12/2026;A1B2C3;26.1.A",
        "01012100;;x;Cavalos;1;1;1;1;01/07/2026;31/12/2026;A1B2C3;26.1.A;IBPT",
    };
    // Of the six entries after the header two become items: the complete row and the one whose
    // kind is "x". The two blank rows and the row of twelve columns are dropped, which puts the
    // "x" row at Itens[1].
    EXPECT_EQ(t.parse(), 2);
    EXPECT_EQ(t.VigenciaInicio.date(), QDate(2026, 7, 1));
    EXPECT_EQ(t.VigenciaFim.date(), QDate(2026, 12, 31));
    EXPECT_EQ(t.ChaveArquivo, "A1B2C3");
    EXPECT_EQ(t.VersaoArquivo, "26.1.A");
    EXPECT_EQ(t.Fonte, "IBPT");
    const TVURiIBPTaxRegistro &r = t.Itens[0];
    EXPECT_EQ(r.NCM, "22021000");
    EXPECT_EQ(r.Excecao, "");
    // The same row writes one rate as 13,45 and the next as 15.45: both decimal separators have to
    // be read.
    EXPECT_DOUBLE_EQ(r.FederalNacional, 13.45);
    EXPECT_DOUBLE_EQ(r.FederalImportado, 15.45);
    EXPECT_DOUBLE_EQ(r.Estadual, 18.0);
    // A kind that is not a number keeps the row with its code only, reported with n + 1.
    EXPECT_EQ(t.Itens[1].NCM, "01012100");
    EXPECT_EQ(t.Itens[1].Descricao, "");
    ASSERT_EQ(erros.size(), 4);
    // The number in the blank and column-count messages is the index in Arquivo with the header as
    // 0, so ";;;" at index 2 is "Linha 2". The row with the kind "x" stands at index 5 and is
    // reported as 6.
    EXPECT_EQ(erros[0], "Linha 2: Registro inválido, registro em branco!");
    EXPECT_EQ(erros[1], "Linha 3: Registro inválido, registro em branco!");
    EXPECT_EQ(erros[2], "Linha 4: Registro inválido, quantidade de colunas \"12\" diferente do esperado \"13\"!");
    EXPECT_TRUE(erros[3].startsWith("Linha 6: "));
}

TEST(IBPTax, SecondLineWithTwelveFieldsLeavesTheValidityEmpty)
{
    TVURiIBPTax t;
    // The single data row lacks its thirteenth field, so it gives no item, and its dates and key,
    // though present in the text, are not taken over either.
    t.Arquivo = {"header", "19059090;1;0;Outros;abc;1;2;3;01/07/2026;31/12/2026;A1B2C3;26.1.A"};
    EXPECT_EQ(t.parse(), 0);
    EXPECT_FALSE(t.VigenciaInicio.isValid());
    EXPECT_TRUE(t.ChaveArquivo.isEmpty());
}

TEST(IBPTax, MissingFileAndNoFileGiveTheComponentsMessages)
{
    TVURiIBPTax t;
    try {
        t.AbrirTabela("/nao/existe.csv");
        // Reached when the call returns normally; without it a missing exception would let the
        // test pass without a check.
        ADD_FAILURE() << "no exception";
    } catch (const EVURiIBPTax &e) {
        EXPECT_EQ(e.Message(), "Arquivo informado \"/nao/existe.csv\" não encontrando!");
    }
    try {
        t.AbrirTabela("");
        ADD_FAILURE() << "no exception";
    } catch (const EVURiIBPTax &e) {
        EXPECT_EQ(e.Message(), "URL para download da tabela IBPT não foi informada!");
    }
}

TEST(IBPTax, EncodingByByteOrderMarkElseUtf8ElseSingleByte)
{
    // The literal is split after \xBF because a hexadecimal escape takes in the hex digits that
    // follow it, and the letter a is one. The last case below has \xE9 followed by a line feed,
    // which is not valid UTF-8, so the bytes are read one character each.
    EXPECT_EQ(TVURiIBPTax::leLinhas("\xEF\xBB\xBF" "a\r\nCafé;x\r\n").value(1), "Café;x");
    EXPECT_EQ(TVURiIBPTax::leLinhas("a\nCaf\xC3\xA9\n").value(1), "Café");
    EXPECT_EQ(TVURiIBPTax::leLinhas("a\nCaf\xE9\n").value(1), "Café");
}

// A line ends at LF, CR LF or a lone CR; blank lines stay, a final line break adds none.
TEST(IBPTax, LinesEndAtLfCrLfOrLoneCr)
{
    EXPECT_EQ(TVURiIBPTax::leLinhas("a\r\nb\rc\nd"), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(TVURiIBPTax::leLinhas("a\r\n\r\nb\r\n"), (QStringList{"a", "", "b"}));
    EXPECT_EQ(TVURiIBPTax::leLinhas("\n"), QStringList{""});
    EXPECT_TRUE(TVURiIBPTax::leLinhas("").isEmpty());
}

// --- NCM query page ------------------------------------------------------------------------------

namespace {
// The layout the reader expects: after "codNCM.value=" twelve characters, the code, three
// characters and the description, up to "</a>".
QByteArray paginaCapitulo01()
{
    // Between "codNCM.value=" and the visible code stand a quote, eight digits, a quote, a double
    // quote and ">", which makes the twelve characters to skip; the three before the description
    // are " - ". A change of this markup has to keep those distances.
    return "<html><body><table>\n"
           "<tr><td><a href=\"#\" onclick=\"codNCM.value='01012100'\">01012100 - Reprodutores de raça pura</a></td></tr>\n"
           "<tr><td><a href=\"#\" onclick=\"codNCM.value='01012900'\">01012900 - Outros</a></td></tr>\n"
           "</table></body></html>\n";
}
} // namespace

TEST(VURiNCMs, PageLineGivesCodeAndDescription)
{
    const auto itens = TVURiNCMs::lePagina(QString::fromUtf8(paginaCapitulo01()));
    ASSERT_EQ(itens.size(), 2u);
    EXPECT_EQ(itens[0].CodigoNcm, "01012100");
    EXPECT_EQ(itens[0].DescricaoNcm, "Reprodutores de raça pura");
    EXPECT_EQ(itens[1].CodigoNcm, "01012900");
    // A page without the marker gives an empty list and no exception.
    EXPECT_TRUE(TVURiNCMs::lePagina("<html>layout novo</html>").empty());
}

TEST(VURiNCMs, ValidarFetchesTheChapterAndComparesExactly)
{
    HttpFake srv([](const HttpPedido &) { return HttpResposta{200, "text/html; charset=utf-8", paginaCapitulo01(), {}}; });
    TVURiNCMs n;
    n.UrlConsulta = srv.url("/simulador/PesquisarNCM.jsp?");
    EXPECT_TRUE(n.Validar("01012100"));
    // The count is asserted before pedidos()[0] is used, since an index into an empty list would
    // end the whole test program. The two refused codes come afterwards, so that requests of
    // theirs cannot disturb this count.
    ASSERT_EQ(srv.pedidos().size(), 1);
    EXPECT_EQ(srv.pedidos()[0].metodo, "GET");
    EXPECT_EQ(srv.pedidos()[0].caminho,
              "/simulador/PesquisarNCM.jsp?codigo=01&codigoCapitulo=01&codigoPosicao=&button=Exibir+NCMs");
    EXPECT_EQ(srv.pedidos()[0].cabecalho("Accept-Charset"), "utf-8;q=*;q=0.7");
    EXPECT_FALSE(n.Validar("0101.21.00"));
    EXPECT_FALSE(n.Validar("01019999"));
}

TEST(VURiNCMs, NotFoundAndNoServerRaiseTheLookupsError)
{
    HttpFake srv([](const HttpPedido &) { return HttpResposta{404, "text/html", "nada", {}}; });
    TVURiNCMs n;
    n.UrlConsulta = srv.url("/simulador/PesquisarNCM.jsp?");
    try {
        n.Validar("01012100");
        ADD_FAILURE() << "no exception";
    } catch (const EVURiNcmException &e) {
        EXPECT_TRUE(e.Message().startsWith("Erro ao consultar Ncm\r\nErro HTTP: 404")) << e.Message().toStdString();
    }
    // Port 1 of the own machine normally has no listener, so the connection is refused at once; a
    // transport failure has to arrive as the same exception type as the HTTP 404 above.
    n.UrlConsulta = "http://127.0.0.1:1/simulador/PesquisarNCM.jsp?";
    EXPECT_THROW(n.Validar("01012100"), EVURiNcmException);
}

// --- postal-code services ------------------------------------------------------------------------

namespace {
// Gives the text of the first element with this local name, whatever its prefix. The marker for an
// absent element keeps it apart from an empty one: the checks of "user" and "pass" against ""
// prove that both elements are sent.
QString parte(const QByteArray &xml, const QString &nome)
{
    QXmlStreamReader r(xml);
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == nome)
            return r.readElementText();
    return "<ausente>";
}

// The RPC answer of the postal-code service, in the service's own encoding.
QByteArray respostaCEP()
{
    // The accented letters are single ISO-8859-1 bytes to match the declaration. After \xE7 the
    // literal is split, or the following a would be read as part of the escape; \xE3o needs no
    // split because o is not a hex digit.
    return QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                      "<SOAP-ENV:Body><ns1:ConsultarCEPResponse xmlns:ns1=\"urn:cepwsdl\">"
                      "<endereco xsi:type=\"xsd:string\">Pra\xE7" "a da S\xE9</endereco>"
                      "<bairro xsi:type=\"xsd:string\">S\xE9</bairro>"
                      "<cidade xsi:type=\"xsd:string\">S\xE3o Paulo</cidade>"
                      "<uf xsi:type=\"xsd:string\">SP</uf>"
                      "</ns1:ConsultarCEPResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>");
}
} // namespace

TEST(ConsultaCEP, ByCodeSendsTheRpcCallAndReadsTheAddress)
{
    HttpFake srv([](const HttpPedido &) { return HttpResposta{200, "text/xml; charset=ISO-8859-1", respostaCEP(), {}}; });
    TConsultaCEP c;
    c.UrlCEP = srv.url("/wscep.php");
    const EnderecoCEP e = c.ConsultarCEP("", "", "01001000");
    EXPECT_EQ(e.endereco, "Praça da Sé");
    EXPECT_EQ(e.bairro, "Sé");
    EXPECT_EQ(e.cidade, "São Paulo");
    EXPECT_EQ(e.uf, "SP");
    ASSERT_EQ(srv.pedidos().size(), 1);
    const HttpPedido p = srv.pedidos()[0];
    EXPECT_EQ(p.metodo, "POST");
    EXPECT_EQ(p.caminho, "/wscep.php");
    EXPECT_EQ(p.cabecalho("SOAPAction"), "\"urn:cepwsdl#ConsultarCEP\"");
    // The service's encoding: declared, in the header and in the bytes.
    EXPECT_EQ(p.cabecalho("Content-Type"), "text/xml; charset=ISO-8859-1");
    EXPECT_TRUE(p.corpo.startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")) << p.corpo.left(80).constData();
    // The loop has no early exit: the reader must run through the whole body for hasError() below
    // to prove that the request is well-formed XML.
    QXmlStreamReader r(p.corpo);
    QString operacao, ns;
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == QLatin1String("ConsultarCEP")) {
            operacao = r.name().toString();
            ns = r.namespaceUri().toString();
        }
    EXPECT_FALSE(r.hasError());
    EXPECT_EQ(operacao, "ConsultarCEP");
    EXPECT_EQ(ns, "urn:cepwsdl");
    EXPECT_EQ(parte(p.corpo, "cep"), "01001000");
    EXPECT_EQ(parte(p.corpo, "user"), "");
    EXPECT_EQ(parte(p.corpo, "pass"), "");
}

TEST(ConsultaCEP, ByStreetReturnsTheServicesText)
{
    // The server's handler holds this text by reference, so it is declared before the server and
    // outlives it.
    const QByteArray resposta =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<SOAP-ENV:Body><NS1:LogradourosPorNomeResponse xmlns:NS1=\"urn:CEPIntf-ICEP\">"
        "<return>01001000 - Praça da Sé - Sé - São Paulo - SP\r\n01002000 - Rua Direita - Sé - São Paulo - SP</return>"
        "</NS1:LogradourosPorNomeResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    HttpFake srv([&](const HttpPedido &) { return HttpResposta{200, "text/xml; charset=utf-8", resposta, {}}; });
    TConsultaCEP c;
    c.UrlLogradouro = srv.url("/wscep/wsCEP.exe/soap/ICEP");
    const QString texto = c.LogradourosPorNome("Direita", "SP", "10");
    EXPECT_TRUE(texto.startsWith("01001000 - Praça da Sé"));
    EXPECT_EQ(texto.count('\n'), 1);
    // value(0) gives a default request when none arrived, so the checks below fail instead of
    // reading outside the list.
    const HttpPedido p = srv.pedidos().value(0);
    EXPECT_EQ(p.cabecalho("SOAPAction"), "\"urn:CEPIntf-ICEP#LogradourosPorNome\"");
    EXPECT_EQ(parte(p.corpo, "Descricao"), "Direita");
    EXPECT_EQ(parte(p.corpo, "UF"), "SP");
    EXPECT_EQ(parte(p.corpo, "TotalRegistrosRetorno"), "10");
}

// One client goes through four failures in turn: a SOAP fault whose text is shown, a server that
// does not answer, a refused connection and an empty address. Each has to end in EVURiCEP, so the
// caller needs one handler.
TEST(ConsultaCEP, FaultSilenceAndNoServerGiveAClearMessageInBoundedTime)
{
    const QByteArray falha =
        "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
        "<SOAP-ENV:Fault><faultcode>Server</faultcode><faultstring>Usuario invalido</faultstring></SOAP-ENV:Fault>"
        "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    HttpFake srv([&](const HttpPedido &) { return HttpResposta{500, "text/xml", falha, {}}; });
    TConsultaCEP c;
    c.UrlCEP = srv.url("/wscep.php");
    try {
        c.ConsultarCEP("", "", "01001000");
        ADD_FAILURE() << "no exception";
    } catch (const EVURiCEP &e) {
        EXPECT_EQ(e.Message(), "O serviço de CEP recusou a consulta: Usuario invalido");
    }
    srv.setSilencioso(true);
    // With TimeOut at 700 the silent server must not hold the call; the 5000 ms measured below
    // leave room for a slow test machine.
    c.TimeOut = 700;
    QElapsedTimer t;
    t.start();
    try {
        c.ConsultarCEP("", "", "01001000");
        ADD_FAILURE() << "no exception";
    } catch (const EVURiCEP &e) {
        EXPECT_TRUE(e.Message().startsWith("Não foi possível consultar o serviço de CEP")) << e.Message().toStdString();
    }
    EXPECT_LT(t.elapsed(), 5000);
    c.UrlCEP = "http://127.0.0.1:1/wscep.php";
    EXPECT_THROW(c.ConsultarCEP("", "", "01001000"), EVURiCEP);
    c.UrlCEP.clear();
    try {
        c.ConsultarCEP("", "", "01001000");
        ADD_FAILURE() << "no exception";
    } catch (const EVURiCEP &e) {
        EXPECT_EQ(e.Message(), TConsultaCEP::MensagemDesligado());
    }
}
