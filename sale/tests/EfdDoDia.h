#pragma once
// "Vendas do Período" of today as the fiscal menu writes it (E, SPED EFD), for the tests that
// compare the day's file with the documents sold; the file must pass the EFD checker.
#include "VendaSATFixture.h"

#include "sped/filler/DmSPED.h"
#include "sped/filler/VendasPeriodo.h"
#include "testing/EfdChecker.h"

#include <QFile>
#include <QTemporaryDir>

namespace vendasat {

inline QString dinheiroEfd(double v) { return QString::number(v, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(',')); }

inline QStringList efdDoDia(Modulos &m)
{
    exec("update empresa set cod_municipio = '3550308', cep = '01001000', fantasia = 'MERCADO SAO JOAO', idcontador = 1 "
         "where id = 1");
    exec("update or insert into contador (id, contabilidade, cpf_contador, crc_contador, cep, cod_municipio) "
         "values (1, 'CONTABIL', '12345678909', 'SP123', '01001000', '3550308') matching (id)");
    m.norvik->Dados_Empresa(1);
    m.norvik->Dados_Contador(1);
    TDmSPED dm;
    dm.sINDICADOR = 1;
    dm.sCodRec = QStringLiteral("046-2");
    TCdsInventario inv;
    TCdsUFST ufst;
    QTemporaryDir pasta;
    const QDate hoje = QDate::currentDate();
    VendasPeriodo::GeraSPED(dm, inv, ufst, m.norvik->CdsEmpresa, m.norvik->CdsContador, 1, hoje, hoje, pasta.path(),
                            QStringLiteral("EFD.TXT"));
    QFile f(pasta.filePath(QStringLiteral("EFD.TXT")));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray arquivo = f.readAll();
    const auto problemas = EfdChecker::confere(arquivo);
    EXPECT_TRUE(problemas.isEmpty()) << EfdChecker::texto(problemas).toStdString();
    return QString::fromLatin1(arquivo).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

} // namespace vendasat
