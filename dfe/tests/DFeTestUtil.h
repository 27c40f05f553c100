/*
 * Gives test programs one lazily built PKI folder, a process runner and a generated fiscal
 * document. A test first guards itself with DFE_REQUIRE_TOOL, then feeds documentoNFe() or its
 * signed form to a checker through rodar() and reads the Saida that comes back. The PKI lives in
 * function-local statics, so tests in one program share the same files and should treat them as
 * read-only. The header is all inline functions, so several test sources can include it.
 */
#pragma once
// Shared pieces of the signing, transport and web-service tests: the test PKI (made once per run),
// a small NF-e/NFC-e document of layout 3.10, and running the outside checkers.
#include "testing/TestPki.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace dfetest {

// The folder is created on the first call and removed by the QTemporaryDir destructor when the
// program ends.
inline QTemporaryDir &pastaPki()
{
    static QTemporaryDir d;
    return d;
}

inline const TestPki &pki()
{
    // Calling pastaPki() inside this initialiser completes the folder first, so at exit the PKI
    // object is destroyed before its folder is removed.
    static TestPki p(pastaPki().path() + QStringLiteral("/pki"));
    return p;
}

// The match is exact: CI=1 or CI=True counts as a local run, where a missing tool only skips the
// test.
inline bool emCI()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

// A tool that scripts/deps installs: missing fails under CI, else skips.
#define DFE_REQUIRE_TOOL(path)                                                                       \
    do {                                                                                             \
        if (!dfetest::ferramentaExiste(path)) {                                                      \
            if (dfetest::emCI())                                                                     \
                FAIL() << "missing tool: " << QString(path).toStdString();                           \
            GTEST_SKIP() << "missing tool: " << QString(path).toStdString();                         \
        }                                                                                            \
    } while (0)

// DFE_REQUIRE_TOOL can name this function before its declaration because a macro is expanded where
// it is used. FAIL and GTEST_SKIP both return, so the macro belongs in the body of a void
// function.
inline bool ferramentaExiste(const QString &nome)
{
    // A name with a slash is checked as a path, for existence only; a bare name such as "openssl"
    // is searched on PATH.
    if (nome.contains(QLatin1Char('/')))
        return QFileInfo::exists(nome);
    return !QStandardPaths::findExecutable(nome).isEmpty();
}

struct Saida {
    // Stays -1 when the program could not be started, and is set to -1 again after a crash, so 0
    // is never the starting value.
    int codigo = -1;
    QByteArray out, err;
};

// Entries of env have the form NAME=value and are cut at the first equals sign: "A=b=c" sets A to
// "b=c".
inline Saida rodar(const QString &programa, const QStringList &args, const QByteArray &entrada = QByteArray(),
                   const QStringList &env = {})
{
    QProcess p;
    if (!env.isEmpty()) {
        // Setting a process environment replaces the inherited one, so the additions go on top of
        // a copy of the system's; otherwise PATH and the like would be lost.
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const QString &kv : env)
            e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
        p.setProcessEnvironment(e);
    }
    p.start(programa, args);
    Saida s;
    if (!p.waitForStarted(10000))
        return s;
    if (!entrada.isEmpty())
        p.write(entrada);
    // Closing the channel sends end of file once the pending input is written; a tool that reads
    // standard input to its end would otherwise keep waiting.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    // The exit code means nothing after a crash, hence the check of exitStatus first.
    s.codigo = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    s.out = p.readAllStandardOutput();
    s.err = p.readAllStandardError();
    return s;
}

// The path is fixed at build time; an empty result means the build set none, and the caller has to
// test for that.
inline QString nodeVerifier()
{
#ifdef PALMETRA_XMLVERIFY
    return QStringLiteral(PALMETRA_XMLVERIFY);
#else
    return QString();
#endif
}

inline QString pastaSchemas()
{
    // There is no fallback here: the build must define the macro as a string literal or this
    // header does not compile.
    return QStringLiteral(PALMETRA_SCHEMAS_DIR);
}

// An NF-e (55) or NFC-e (65) of layout 3.10 with the given number of items, unsigned, one line.
inline QString documentoNFe(int modelo = 65, int itens = 1, const QString &infCpl = QStringLiteral("Obrigado"))
{
    // The 44 digits repeat the fields written below: 35 (cUF), 1612 (year and month), the CNPJ, 65
    // or 55, series 001, number 000000001, tpEmis 1, cNF 00000001 and the check digit. Changing
    // one of those fields means changing the key and its last digit too.
    const QString chave = modelo == 65 ? QStringLiteral("35161211222333000181650010000000011000000016")
                                       : QStringLiteral("35161211222333000181550010000000011000000012");
    QString x = QStringLiteral("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"3.10\" Id=\"NFe") +
                chave + QStringLiteral("\">");
    // Each arg() fills the lowest marker left, so the order of the calls matters. For model 65
    // they give mod 65, tpImp 4 and cDV 6; for 55 they give 55, 1 and 2.
    x += QStringLiteral("<ide><cUF>35</cUF><cNF>00000001</cNF><natOp>VENDA</natOp><indPag>0</indPag><mod>%1</mod>"
                        "<serie>1</serie><nNF>1</nNF><dhEmi>2016-12-16T10:00:00-02:00</dhEmi><tpNF>1</tpNF>"
                        "<idDest>1</idDest><cMunFG>3550308</cMunFG><tpImp>%2</tpImp><tpEmis>1</tpEmis><cDV>%3</cDV>"
                        "<tpAmb>2</tpAmb><finNFe>1</finNFe><indFinal>1</indFinal><indPres>1</indPres>"
                        "<procEmi>0</procEmi><verProc>Palmetra 16</verProc></ide>")
             .arg(modelo)
             .arg(modelo == 65 ? 4 : 1)
             .arg(chave.right(1));
    x += QStringLiteral("<emit><CNPJ>11222333000181</CNPJ><xNome>MERCADO TESTE LTDA</xNome><enderEmit>"
                        "<xLgr>RUA DAS FLORES</xLgr><nro>10</nro><xBairro>CENTRO</xBairro><cMun>3550308</cMun>"
                        "<xMun>SAO PAULO</xMun><UF>SP</UF><CEP>01001000</CEP><cPais>1058</cPais><xPais>BRASIL</xPais>"
                        "</enderEmit><IE>110042490114</IE><CRT>1</CRT></emit>");
    // One arg() fills all three %1 markers, so item 2 has nItem 2, cProd 2 and "PRODUTO 2 AÇÚCAR".
    // The accented letters make the byte count differ from the character count in UTF-8.
    for (int i = 1; i <= itens; ++i)
        x += QStringLiteral("<det nItem=\"%1\"><prod><cProd>%1</cProd><cEAN></cEAN><xProd>PRODUTO %1 AÇÚCAR</xProd>"
                            "<NCM>22021000</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>1.0000</qCom>"
                            "<vUnCom>2.50</vUnCom><vProd>2.50</vProd><cEANTrib></cEANTrib><uTrib>UN</uTrib>"
                            "<qTrib>1.0000</qTrib><vUnTrib>2.50</vUnTrib><indTot>1</indTot></prod><imposto>"
                            "<ICMS><ICMSSN102><orig>0</orig><CSOSN>102</CSOSN></ICMSSN102></ICMS>"
                            "<PIS><PISNT><CST>07</CST></PISNT></PIS><COFINS><COFINSNT><CST>07</CST></COFINSNT>"
                            "</COFINS></imposto></det>")
                 .arg(i);
    // Must follow the fixed vProd of 2.50 per item: 3 items give "7.50", and 0 items give "0.00"
    // with no det at all.
    const QString total = QString::number(2.5 * itens, 'f', 2);
    x += QStringLiteral("<total><ICMSTot><vBC>0.00</vBC><vICMS>0.00</vICMS><vICMSDeson>0.00</vICMSDeson>"
                        "<vBCST>0.00</vBCST><vST>0.00</vST><vProd>%1</vProd><vFrete>0.00</vFrete><vSeg>0.00</vSeg>"
                        "<vDesc>0.00</vDesc><vII>0.00</vII><vIPI>0.00</vIPI><vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS>"
                        "<vOutro>0.00</vOutro><vNF>%1</vNF></ICMSTot></total><transp><modFrete>9</modFrete></transp>")
             .arg(total);
    if (modelo == 65)
        x += QStringLiteral("<pag><tPag>01</tPag><vPag>%1</vPag></pag>").arg(total);
    // infCpl is joined with + and not arg(), so a percent sign in it survives. It is not escaped
    // either: the caller passes text that is already valid XML content.
    x += QStringLiteral("<infAdic><infCpl>") + infCpl + QStringLiteral("</infCpl></infAdic></infNFe></NFe>");
    return x;
}

} // namespace dfetest
