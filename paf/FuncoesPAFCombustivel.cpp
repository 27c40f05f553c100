// Fuel-station management reports on the fiscal printer (each ends with its coded line) and the
// fuel look-ups.
#include "paf/FuncoesPAFECF.h"

#include "data/DataSet.h"
#include "data/FbStatement.h"
#include "data/LibrarySql.h"
#include "data/LibraryText.h"
#include "platform/FormatBR.h"

namespace {

// A blank separator row of 44 characters, the same width as the padded report titles below.
const QString k44 = QString(44, QLatin1Char(' '));

QString quantidade(double v)
{
    // Three fixed decimals, so 12.5 prints with the decimal digits 500; the coded lines and the
    // printed quantity share this form.
    return FormatFloat(QStringLiteral("0.000"), v);
}

// A totaliser reading in a coded line.
QString encerrante(double v)
{
    // The width counts the decimal separator: 1234.5 takes eight characters with its three
    // decimals, so three zeros go in front to make eleven.
    return PreencheZerosEsquerda(quantidade(v), 11);
}

QString hora(const Field &f)
{
    // The date part is dropped, and a null field prints as midnight instead of leaving a gap in
    // the line.
    return f.IsNull() ? QStringLiteral("00:00:00") : f.AsDateTime().time().toString(QStringLiteral("hh:mm:ss"));
}

QString duracao(const Field &inicio, const Field &fim)
{
    // Just the times of day are compared, and a null field counts as midnight, so the result stays
    // below 24 hours whatever the dates are.
    const QTime i = inicio.IsNull() ? QTime(0, 0) : inicio.AsDateTime().time();
    const QTime f = fim.IsNull() ? QTime(0, 0) : fim.AsDateTime().time();
    int s = i.secsTo(f);
    // From 23:50:00 to 00:10:00 secsTo gives -85200; adding 86400 leaves 1200 seconds, printed as
    // 00:20:00.
    if (s < 0)
        s += 24 * 3600;   // a loss that went past midnight
    return QTime(0, 0).addSecs(s).toString(QStringLiteral("hh:mm:ss"));
}

QString texto(const DataSet &ds, const char *campo)
{
    return ds.FieldByName(QLatin1String(campo)).AsString();
}

} // namespace

void TFuncoesPAF::marcaImpressos(const QString &sql, const QList<int> &ids)
{
    // With no printed rows there is nothing to mark, so no transaction is opened.
    if (ids.isEmpty())
        return;
    // The statement is prepared once and run again for each id inside one transaction, so the rows
    // of one report are marked together. The SQL handed in has to name its parameter pID.
    LibrarySql::emTransacao([&](FbTransaction &tr) {
        FbStatement st(LibrarySql::conexao());
        st.Prepare(tr, sql);
        for (int id : ids) {
            st.setParam(QStringLiteral("pID"), id);
            st.Execute(tr);
        }
    });
}

bool TFuncoesPAF::RelatorioAfericao(int Codigo, const QString &Bico, const QString &Combustivel, double quantiade,
                                    double EI, double EF)
{
    // The last entry is the coded line: nozzle, opening reading, closing reading and volume. The
    // nozzle goes in as the caller passed it, while the communication reports pad theirs to two
    // digits.
    const QStringList linhas{
        QStringLiteral("AFERICAO DE BICO                            "),
        k44,
        QStringLiteral("COD.PROD: ") + QString::number(Codigo),
        QStringLiteral("NUM.BICO: ") + Bico,
        QStringLiteral("ESPPECIE: ") + Combustivel.left(32),
        QStringLiteral("QUANTIDADE: ") + quantidade(quantiade),
        k44,
        QStringLiteral("#AB:B") + Bico + QStringLiteral(" EI") + encerrante(EI) + QStringLiteral(" EF")
            + encerrante(EF) + QStringLiteral(" V") + quantidade(quantiade),
    };
    // There is no table row to mark here, so the printer's answer is the whole result.
    return RelatorioGerencial(gIndiceAfericao, linhas);
}

bool TFuncoesPAF::RelatorioPerdaCombustive(DataSet &CdsTanquePerda)
{
    // Rows are taken from the dataset's current position up to its end, without a move to the
    // first one; the caller positions it. With no rows the list holds the title alone.
    QStringList linhas{QStringLiteral("PERDA DE COMBUSTÍVEIS")};
    QList<int> ids;
    for (DataSet &ds = CdsTanquePerda; !ds.Eof(); ds.Next()) {
        linhas << QStringLiteral("#PE:TQ=") + PreencheZerosEsquerda(texto(ds, "TANQUE_NUMERO"), 2)
                      + QStringLiteral(" VOL=") + FormataVolume(ds.FieldByName(QStringLiteral("QUANTIDADE")).AsFloat())
                      + QLatin1Char(' ') + texto(ds, "DESCRICAO");
        // Gathered in the same pass as the lines, so the rows marked later are exactly those that
        // were printed.
        ids << ds.FieldByName(QStringLiteral("ID")).AsInteger();
    }
    // Marked only once the printer closed the report: a refused report is printed again later.
    if (!RelatorioGerencial(gIndicePerdaEst, linhas))
        return false;
    marcaImpressos(QStringLiteral("update tanque_perdas tq set tq.impresso = 1 where tq.id = :pID"), ids);
    return true;
}

bool TFuncoesPAF::RelatorioPerdaComunicacao(DataSet &CdsBicoComunica)
{
    // Builds five lines per row, the last one blank, and follows the same order as the fuel-loss
    // report: print first, mark afterwards.
    QStringList linhas{QStringLiteral("ALERTA: PERDA DE COMUNICACAO                "), k44};
    QList<int> ids;
    for (DataSet &ds = CdsBicoComunica; !ds.Eof(); ds.Next()) {
        const QString bico = texto(ds, "NUM_BICO").trimmed();
        // The fuel name is cut at 35 characters: with the 6 of the label, a two-character nozzle
        // and the hyphen, the line comes to 44.
        linhas << QStringLiteral("COD.PROD: ") + texto(ds, "ID_PRODUTO")
               << QStringLiteral("BICO: ") + bico + QLatin1Char('-') + texto(ds, "COMBUSTIVEL").left(35)
               << QStringLiteral("INICIO: ") + hora(ds.FieldByName(QStringLiteral("INICIO")))
               << QStringLiteral("#PC:B") + PreencheZerosEsquerda(bico, 2) + QStringLiteral(" EF")
                      + encerrante(ds.FieldByName(QStringLiteral("EF")).AsFloat())
               << k44;
        ids << ds.FieldByName(QStringLiteral("ID")).AsInteger();
    }
    // A false answer leaves the rows unmarked, so a later run can still pick them up.
    if (!RelatorioGerencial(gIndicePerdaCom, linhas))
        return false;
    // Value 1 records that the loss was reported; the return report below sets 2 on the same
    // column.
    marcaImpressos(QStringLiteral("update bico_comunica bi set bi.impresso = 1 where bi.id = :pID"), ids);
    return true;
}

bool TFuncoesPAF::RelatorioRetornoComunicacao(DataSet &CdsBicoComunica)
{
    // Works like the loss report but adds the end time and the duration, and its coded line starts
    // with #RC instead of #PC.
    QStringList linhas{QStringLiteral("ALERTA: RETORNO DE COMUNICACAO              "), k44};
    QList<int> ids;
    for (DataSet &ds = CdsBicoComunica; !ds.Eof(); ds.Next()) {
        const QString bico = texto(ds, "NUM_BICO").trimmed();
        const Field &inicio = ds.FieldByName(QStringLiteral("INICIO"));
        const Field &fim = ds.FieldByName(QStringLiteral("FIM"));
        linhas << QStringLiteral("COD.PROD: ") + texto(ds, "ID_PRODUTO")
               << QStringLiteral("BICO:") + bico + QLatin1Char('-') + texto(ds, "COMBUSTIVEL").left(35)
               << QStringLiteral("INICIO: ") + hora(inicio) + QStringLiteral(" FIM: ") + hora(fim)
                      + QStringLiteral(" TEMPO: ") + duracao(inicio, fim)
               // The totaliser when communication came back: the end of the loss.
               << QStringLiteral("#RC:B") + PreencheZerosEsquerda(bico, 2) + QStringLiteral(" EF")
                      + encerrante(ds.FieldByName(QStringLiteral("EF")).AsFloat())
               << k44;
        ids << ds.FieldByName(QStringLiteral("ID")).AsInteger();
    }
    // As in the loss report, a refused print returns before the update and the rows keep the mark
    // they had.
    if (!RelatorioGerencial(gIndiceRetCom, linhas))
        return false;
    // Value 2 replaces the 1 written by RelatorioPerdaComunicacao, so one column tells how far the
    // reporting of a row has come.
    marcaImpressos(QStringLiteral("update bico_comunica bi set bi.impresso = 2 where bi.id = :pID"), ids);
    return true;
}

double TFuncoesPAF::RetornaUltimoEncerranteBico(const QString &pBico)
{
    // Stays 0 when the procedure gives no row, so the caller cannot tell a missing reading from a
    // reading of zero.
    double v = 0;
    LibrarySql::emTransacao(
        [&](FbTransaction &tr) {
            FbStatement st(LibrarySql::conexao());
            // The cast gives the parameter a definite type, text of up to two characters, in place
            // of one the server would have to infer.
            st.Prepare(tr, QStringLiteral("select enc_final from proc_retorna_enc_final_real(cast(:pBico as varchar(2)))"));
            st.setParam(QStringLiteral("pBico"), pBico);
            st.Execute(tr);
            if (st.Fetch())
                v = LibrarySql::paraDouble(st.value(0));
        },
        true);
    return v;
}

bool TFuncoesPAF::VerificaRegistro1320(const QString &pBico, const QDate &pData)
{
    // Nothing of the row is read: the first successful Fetch is enough to prove that one exists.
    bool existe = false;
    LibrarySql::emTransacao(
        [&](FbTransaction &tr) {
            FbStatement st(LibrarySql::conexao());
            st.Prepare(tr, QStringLiteral("select p.data from placas_abastec p, bicos_abastec bi "
                                          "where p.id_bico = bi.id "
                                          "and bi.bico_concentrador = cast(:pBico as varchar(2)) "
                                          "and p.data = :pData"));
            st.setParam(QStringLiteral("pBico"), pBico);
            // The date is bound with the time 00:00 and compared for equality, so a row matches
            // when its stored value is that day without a time of day.
            st.setParam(QStringLiteral("pData"), QDateTime(pData, QTime(0, 0)));
            st.Execute(tr);
            existe = st.Fetch();
        },
        true);
    return existe;
}

int TFuncoesPAF::RetornaTotalAbastcimentoCupom(int pIDCupom)
{
    // Counts the item rows whose product is marked as fuel, not the litres sold: two fuel items of
    // 10 and 20 litres give 2.
    int total = 0;
    LibrarySql::emTransacao(
        [&](FbTransaction &tr) {
            FbStatement st(LibrarySql::conexao());
            st.Prepare(tr, QStringLiteral("select count(i.idpedido) as total "
                                          "from pedido_itens i, produtos p "
                                          "where p.id = i.idproduto "
                                          "and i.idpedido = :pIDCupom "
                                          "and p.combustivel = 'S'"));
            st.setParam(QStringLiteral("pIDCupom"), pIDCupom);
            st.Execute(tr);
            // A count without grouping returns one row even when nothing matches, so an order
            // without fuel gives 0.
            if (st.Fetch())
                total = st.value(0).toInt();
        },
        true);
    return total;
}
