/*
 * Builds the small fuel station that the tests run against and offers short helpers to query it.
 * PostoTest fills the database through exec, then creates the module under test and ties its clock
 * to a member that tests can change. Tests read results back as text with linhas and valor.
 * Emulador drives a fake controller library: a scenario text goes in through a file, and the calls
 * the library recorded come back as lines. The station's settings row is not part of the set-up; a
 * test that needs one adds it with configCBC or configSPI.
 */
#pragma once
// A fuel station on a fresh database: two fuels in two tanks, two pumps, nozzles 01, 02 (active)
// and 05 (a second nozzle on the petrol tank), the station's settings, and the fake controller
// libraries of testing/postoemu driven by scenario texts.
#include "data/Library.h"
#include "data/SqlQuery.h"
#include "fuel/DmPosto.h"
#include "testing/FbTestDatabase.h"

#include <QFile>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace postoteste {

inline void exec(const QString &sql) { gConexaoBD->ExecuteDirect(sql); }

// Each row becomes one text with its columns joined by a bar, such as 10|-10|1. A null reads the
// same as an empty text, and trimming drops the padding of fixed-length columns.
inline QStringList linhas(const QString &sql)
{
    SqlQuery q;
    q.setSQL(sql);
    q.Open();
    QStringList r;
    while (!q.Eof()) {
        QStringList c;
        for (Field *f : q.Fields())
            c << (f->IsNull() ? QString() : f->AsString().trimmed());
        r << c.join(QLatin1Char('|'));
        q.Next();
    }
    return r;
}
// Gives the first row only. The marker for no row keeps an empty result distinct from a row whose
// value is null, which reads as an empty text.
inline QString valor(const QString &sql)
{
    const QStringList l = linhas(sql);
    return l.isEmpty() ? QStringLiteral("<nenhum>") : l.front();
}

// One fake controller library, loaded by the same path the binding opens (one instance).
struct Emulador
{
    void *h = nullptr;
    void (*cenario)(const char *) = nullptr;
    const char *(*registro)() = nullptr;
    void (*limpa)() = nullptr;
    int (*pendentes)() = nullptr;
    QString caminho, arquivo;

    // If the library does not load, h and the function pointers stay null, so h has to be checked
    // before the other methods are used.
    explicit Emulador(const QString &path, const QString &pasta) : caminho(path), arquivo(pasta + "/cenario.txt")
    {
        h = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (!h)
            return;
        cenario = reinterpret_cast<void (*)(const char *)>(dlsym(h, "PostoEmu_Cenario"));
        registro = reinterpret_cast<const char *(*)()>(dlsym(h, "PostoEmu_Registro"));
        limpa = reinterpret_cast<void (*)()>(dlsym(h, "PostoEmu_LimpaRegistro"));
        pendentes = reinterpret_cast<int (*)()>(dlsym(h, "PostoEmu_Pendentes"));
    }
    ~Emulador()
    {
        if (h)
            dlclose(h);
    }
    // Replaces the whole scenario. The file is closed before its path is handed over, so that the
    // buffered text is on disk when the library reads it. A failed ASSERT returns from this method
    // only; the calling test goes on.
    void carrega(const QString &texto)
    {
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(texto.toUtf8());
        f.close();
        cenario(arquivo.toLocal8Bit().constData());
    }
    QStringList chamadas() const { return QString::fromUtf8(registro()).split('\n', Qt::SkipEmptyParts); }
    // The calls of one function, in order.
    QStringList chamadas(const QString &funcao) const
    {
        QStringList r;
        // The bracket is part of the match, so a function whose name merely begins with the same
        // letters is not counted.
        for (const QString &c : chamadas())
            if (c.startsWith(funcao + "("))
                r << c;
        return r;
    }
};

class PostoTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because exec needs the open connection.
        DatabaseTest::SetUp();
        // The same company number as in the stock rows below; stock movements are written under
        // it.
        gIDEmpresa = 1;
        gEstoqueNegativo = QStringLiteral("S");
        exec("insert into produtos (id, descricao, ean13, preco_venda, combustivel, unidade, estoque) values "
             "(10, 'GASOLINA COMUM', '7890000000011', 5.499, 'S', 'LT', 1000)");
        exec("insert into produtos (id, descricao, ean13, preco_venda, combustivel, unidade, estoque) values "
             "(11, 'OLEO DIESEL', '7890000000028', 4.899, 'S', 'LT', 1000)");
        // The quantities repeat produtos.estoque, so a test can check that both figures move
        // together.
        exec("insert into estoque (id, idempresa, idproduto, quantidade) values (10, 1, 10, 1000)");
        exec("insert into estoque (id, idempresa, idproduto, quantidade) values (11, 1, 11, 1000)");
        exec("insert into tanques_abastec (id, tanque_numero, id_produto, descricao) values (1, 1, 10, 'TANQUE 1')");
        exec("insert into tanques_abastec (id, tanque_numero, id_produto, descricao) values (2, 2, 11, 'TANQUE 2')");
        exec("insert into bombas_abastec (id, descricao, bomba_numero) values (1, 'BOMBA 1', 1)");
        exec("insert into bombas_abastec (id, descricao, bomba_numero) values (2, 'BOMBA 2', 2)");
        // The encerrante values are the starting readings, and the tests continue from them: 10
        // litres on nozzle 01 take it from 1000 to 1010.
        exec("insert into bicos_abastec (id, id_tanque, id_bomba, bico_concentrador, encerrante, ativo) values "
             "(1, 1, 1, '01', 1000, 'S')");
        exec("insert into bicos_abastec (id, id_tanque, id_bomba, bico_concentrador, encerrante, ativo) values "
             "(2, 2, 2, '02', 500, 'S')");
        exec("insert into bicos_abastec (id, id_tanque, id_bomba, bico_concentrador, encerrante, ativo) values "
             "(5, 1, 1, '05', 200, 'S')");
        dm = std::make_unique<TDmPosto>();
        // The callback reads the member at each call instead of keeping a copy, so a test can
        // change the time after the module exists.
        dm->Agora = [this] { return agora; };
    }
    void TearDown() override
    {
        // The module is destroyed while the database is still up, before the base class takes it
        // down.
        dm.reset();
        DatabaseTest::TearDown();
    }
    // The COMPANYTEC controller (road N unless identificador says otherwise) or ControlTech.
    void configCBC(const QString &identificador = "N", int porta = 0)
    {
        exec(QString("insert into config_posto (id, concentrador, tipo_cbc, porta_cbc, ip_cbc, cbc_identificador) "
                     "values (1, 0, 1, %1, '10.0.0.9', '%2')")
                 .arg(porta)
                 .arg(identificador));
    }
    void configSPI()
    {
        exec("insert into config_posto (id, concentrador, tipo_cbc, spi_serial, spi_host, spi_ip) "
             "values (1, 1, 0, 3, 'CT01', 7)");
    }

    std::unique_ptr<TDmPosto> dm;
    // A fixed moment keeps the expected dates and times in the tests constant.
    QDateTime agora = QDateTime(QDate(2026, 12, 17), QTime(10, 30, 0));
};

} // namespace postoteste
