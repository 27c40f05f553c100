#pragma once
// Documents built in code for the writer tests, the schema check by xmllint and golden files.
#include "dfe/DFeClock.h"
#include "nfe/model/fdocNFe.h"
#include "nfe/xml/fdocNFeW.h"
#include "testing/TestPki.h"

#include <QString>

#include <ostream>
#include <vector>

class TConfiguracoesNFe;

// Readable QString in assertion messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace nfetest {

// Fixed moment of every fixture: 2016-03-01 10:20:30 at UTC-3.
const DFeClock &relogio();
void configurarFuso(TTimeZoneConf &conf);

void assinaturaFixa(TNFe &n);        // fixed Base64 values: the schema requires Signature
QString qrCodeValido();              // a QR text the 3.10 pattern accepts
void baseNFe(TNFe &n, TpcnTipoAmbiente amb = taProducao);   // model 55, one item, CST 00
void baseNFCe(TNFe &n, TpcnTipoAmbiente amb = taProducao);  // model 65, one item, cash
TDetCollectionItem &novoItem(TNFe &n, const QString &cProd = QStringLiteral("001"));

// xmllint --noout --schema; ok false with the tool's messages. When xmllint is missing the
// result has ausente true (the caller fails under CI=true, skips otherwise).
struct ResultadoXmllint
{
    bool ausente = false;
    bool ok = false;
    QString mensagens;
};
ResultadoXmllint xmllint(const QByteArray &xml, const QString &schema);
QString schemaNFe();
QString schemaProcNFe();

// The writer's documents (one per layout branch, each with its golden file), for the tests that
// read them back.
struct DocumentoDoEscritor
{
    const char *nome;
    void (*montar)(TNFe &);
};
std::vector<DocumentoDoEscritor> documentosDoEscritor();

// The test CA with its client and server certificates, made once per test program.
const TestPki &pki();
// What the tests that call a local authority share: NFC-e, the demonstration CSC, SP homologation at
// the fixed clock, the test client certificate, the shipped schemas; files under pasta, the service
// table in pasta/servicos.ini, nothing saved.
void configurarCliente(TConfiguracoesNFe &c, const QString &pasta);
inline const QString kCSCTeste = QStringLiteral("A1B2C3D4E5F6G7H8I9J0K1L2M3N4O5P6");

// Golden file in tests/data; NFE_GRAVAR_GOLDEN=1 writes it (the first time, to be read by hand).
QString lerGolden(const QString &nome);
void gravarGoldenSePedido(const QString &nome, const QString &xml);

} // namespace nfetest

// Fails under CI, skips elsewhere, when xmllint is not installed.
#define NFE_EXIGE_XMLLINT(r)                                                                                   \
    if ((r).ausente) {                                                                                       \
        if (qEnvironmentVariable("CI") == QLatin1String("true"))                                             \
            FAIL() << "xmllint não instalado (libxml2-utils)";                                               \
        else                                                                                                 \
            GTEST_SKIP() << "xmllint não instalado";                                                         \
    }
