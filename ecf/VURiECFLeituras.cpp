// The component's readings (X, Z, fiscal memory, MFD) and the fiscal files of the printer.
#include "ecf/VURiECF.h"

#include "ecf/VURiECFUtil.h"
#include "platform/CodePage.h"
#include "platform/DelphiStr.h"
#include "platform/FormatBR.h"

#include <QFile>
#include <QSaveFile>

namespace {

// Log text only: the time of day is dropped here, while the driver still receives the full
// QDateTime.
QString data(const QDateTime &d)
{
    return DateToStr(d.date());
}

// Despite the name, the bytes are Windows-1252 and not UTF-8. The log and the files written here
// both go through it.
QByteArray u8(const QString &s)
{
    return CodePage::toWindows1252(s);
}

} // namespace

// Guard for the MFD commands. They call it first, so a printer without MFD is refused before the
// log text changes or the driver is reached.
void TVURiECF::TestaSeE_MFD()
{
    if (!MFD())
        throw EVURiECFErro(QStringLiteral("ECF ") + fsECF->ModeloStr() + QStringLiteral(" não é MFD"));
}

// Turns the lines the driver returned into readable text, in place. They are joined, taken back to
// bytes, decoded in one pass by the printer's code page and split again, so a line that holds a
// line feed comes out as two.
void TVURiECF::decodificaLinhas(QStringList &Linhas)
{
    const QString texto = DecodificarPaginaDeCodigoECF(u8(Linhas.join(QLatin1Char('\n'))));
    // Splitting an empty text would give a list with one empty line; an empty reading must stay an
    // empty list.
    Linhas = Linhas.isEmpty() ? QStringList() : texto.split(QLatin1Char('\n'));
}

// The list is written whole in Windows-1252 with CR LF; an existing file is replaced only once
// the new one is complete.
void TVURiECF::gravaLinhas(const QStringList &Linhas, const QString &NomeArquivo)
{
    QSaveFile f(NomeArquivo);
    // Each line gets its own ending, the last one too: "A" and "B" give "A\r\nB\r\n". An empty
    // list gives a file of zero bytes.
    QByteArray bytes;
    for (const QString &l : Linhas)
        bytes += u8(l) + "\r\n";
    // The order of the tests matters: commit() is reached only when every byte was accepted. On
    // failure the exception leaves f uncommitted, and its temporary file is discarded.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw EVURiECFErro(QStringLiteral("Não foi possível gravar o arquivo: ") + NomeArquivo);
}

void TVURiECF::LeituraMemoriaFiscal(int ReducaoInicial, int ReducaoFinal, bool Simplificada)
{
    // The log text is set before the driver is called, so it already describes this command if the
    // driver throws.
    setComandoLOG(QStringLiteral("LeituraMemoriaFiscal( ") + QString::number(ReducaoInicial) + QStringLiteral(" , ")
                  + QString::number(ReducaoFinal) + QStringLiteral(" ,") + LogBool(Simplificada) + QStringLiteral(" )"));
    fsECF->LeituraMemoriaFiscalReducao(ReducaoInicial, ReducaoFinal, Simplificada);
}

// Same command chosen by date instead of reduction number; the driver has a separate method for
// each kind of range.
void TVURiECF::LeituraMemoriaFiscal(const QDateTime &DataInicial, const QDateTime &DataFinal, bool Simplificada)
{
    setComandoLOG(QStringLiteral("LeituraMemoriaFiscal( ") + data(DataInicial) + QStringLiteral(" , ")
                  + data(DataFinal) + QStringLiteral(" ,") + LogBool(Simplificada) + QStringLiteral(" )"));
    fsECF->LeituraMemoriaFiscalData(DataInicial, DataFinal, Simplificada);
}

void TVURiECF::LeituraMemoriaFiscalSerial(int ReducaoInicial, int ReducaoFinal, QStringList &Linhas, bool Simplificada)
{
    // The overload that writes a file sets its own text, with the file name, and then calls this
    // one. Replacing it here would lose that name, so the text is set only when there is none yet.
    if (ComandoLOG().isEmpty())
        setComandoLOG(QStringLiteral("LeituraMemoriaFiscalSerial( ") + QString::number(ReducaoInicial)
                      + QStringLiteral(" , ") + QString::number(ReducaoFinal) + QStringLiteral(" , Linhas ,")
                      + LogBool(Simplificada) + QStringLiteral(" )"));
    fsECF->LeituraMemoriaFiscalSerialReducao(ReducaoInicial, ReducaoFinal, Linhas, Simplificada);
    // Decoding happens here and not in the file overload, so both kinds of caller get decoded
    // lines and nothing is decoded twice.
    decodificaLinhas(Linhas);
}

void TVURiECF::LeituraMemoriaFiscalSerial(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                          QStringList &Linhas, bool Simplificada)
{
    if (ComandoLOG().isEmpty())
        setComandoLOG(QStringLiteral("LeituraMemoriaFiscalSerial( ") + data(DataInicial) + QStringLiteral(" , ")
                      + data(DataFinal) + QStringLiteral(" , Linhas ,") + LogBool(Simplificada)
                      + QStringLiteral(" )"));
    fsECF->LeituraMemoriaFiscalSerialData(DataInicial, DataFinal, Linhas, Simplificada);
    decodificaLinhas(Linhas);
}

// Reads into a local list through the overload above, then writes it. If the reading throws,
// gravaLinhas is never reached and an existing file keeps its contents.
void TVURiECF::LeituraMemoriaFiscalSerial(int ReducaoInicial, int ReducaoFinal, const QString &NomeArquivo,
                                          bool Simplificada)
{
    setComandoLOG(QStringLiteral("LeituraMemoriaFiscalSerial( ") + QString::number(ReducaoInicial)
                  + QStringLiteral(" , ") + QString::number(ReducaoFinal) + QStringLiteral(" , ") + NomeArquivo
                  + QStringLiteral(" ,") + LogBool(Simplificada) + QStringLiteral(" )"));
    QStringList l;
    // l is a QStringList, which is what selects the overload that returns lines; a QString in its
    // place would call this method again.
    LeituraMemoriaFiscalSerial(ReducaoInicial, ReducaoFinal, l, Simplificada);
    gravaLinhas(l, NomeArquivo);
}

void TVURiECF::LeituraMemoriaFiscalSerial(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                          const QString &NomeArquivo, bool Simplificada)
{
    setComandoLOG(QStringLiteral("LeituraMemoriaFiscalSerial( ") + data(DataInicial) + QStringLiteral(" , ")
                  + data(DataFinal) + QStringLiteral(" , ") + NomeArquivo + QStringLiteral(" ,")
                  + LogBool(Simplificada) + QStringLiteral(" )"));
    QStringList l;
    LeituraMemoriaFiscalSerial(DataInicial, DataFinal, l, Simplificada);
    gravaLinhas(l, NomeArquivo);
}

void TVURiECF::LeituraMFDSerial(const QDateTime &DataInicial, const QDateTime &DataFinal, QStringList &Linhas,
                                TVURiECFTipoDocumentoSet Documentos)
{
    // Tested here as well as in the file overload, because this one can also be called directly.
    TestaSeE_MFD();
    if (ComandoLOG().isEmpty())
        setComandoLOG(QStringLiteral("LeituraMFDSerial( ") + data(DataInicial) + QStringLiteral(" , ")
                      + data(DataFinal) + QStringLiteral(" , Linhas) "));
    fsECF->LeituraMFDSerialData(DataInicial, DataFinal, Linhas, Documentos);
    decodificaLinhas(Linhas);
}

void TVURiECF::LeituraMFDSerial(int COOInicial, int COOFinal, QStringList &Linhas, TVURiECFTipoDocumentoSet Documentos)
{
    // COO bounds follow the same path as dates: guard, log text if none is set, driver, decoding.
    TestaSeE_MFD();
    if (ComandoLOG().isEmpty())
        setComandoLOG(QStringLiteral("LeituraMFDSerial( ") + QString::number(COOInicial) + QStringLiteral(" , ")
                      + QString::number(COOFinal) + QStringLiteral(" , Linhas) "));
    fsECF->LeituraMFDSerialCOO(COOInicial, COOFinal, Linhas, Documentos);
    decodificaLinhas(Linhas);
}

void TVURiECF::LeituraMFDSerial(const QDateTime &DataInicial, const QDateTime &DataFinal, const QString &NomeArquivo,
                                TVURiECFTipoDocumentoSet Documentos)
{
    // Runs ahead of setComandoLOG although the inner call repeats it: otherwise a refused command
    // would leave its text in the log.
    TestaSeE_MFD();
    setComandoLOG(QStringLiteral("LeituraMFDSerial( ") + data(DataInicial) + QStringLiteral(" , ") + data(DataFinal)
                  + QStringLiteral(" , ") + NomeArquivo + QStringLiteral(" ) "));
    QStringList l;
    LeituraMFDSerial(DataInicial, DataFinal, l, Documentos);
    gravaLinhas(l, NomeArquivo);
}

void TVURiECF::LeituraMFDSerial(int COOInicial, int COOFinal, const QString &NomeArquivo,
                                TVURiECFTipoDocumentoSet Documentos)
{
    TestaSeE_MFD();
    setComandoLOG(QStringLiteral("LeituraMFDSerial( ") + QString::number(COOInicial) + QStringLiteral(" , ")
                  + QString::number(COOFinal) + QStringLiteral(" , ") + NomeArquivo + QStringLiteral(" ) "));
    QStringList l;
    LeituraMFDSerial(COOInicial, COOFinal, l, Documentos);
    gravaLinhas(l, NomeArquivo);
}

// The driver creates the file itself, so no lines come back and there is nothing to decode or save
// here. The name arrives as bytes already encoded for the file system.
void TVURiECF::EspelhoMFD_DLL(const QDateTime &DataInicial, const QDateTime &DataFinal, const QByteArray &NomeArquivo,
                              TVURiECFTipoDocumentoSet Documentos)
{
    TestaSeE_MFD();
    // Only the text part is converted. The file name is joined afterwards, byte for byte, so the
    // log shows exactly what the driver is given.
    setComandoLOG(u8(QStringLiteral("EspelhoMFD_DLL( ") + data(DataInicial) + QStringLiteral(" , ") + data(DataFinal)
                     + QStringLiteral(" , "))
                  + NomeArquivo + " ) ");
    fsECF->EspelhoMFD_DLLData(DataInicial, DataFinal, NomeArquivo, Documentos);
}

void TVURiECF::EspelhoMFD_DLL(int COOInicial, int COOFinal, const QByteArray &NomeArquivo,
                              TVURiECFTipoDocumentoSet Documentos)
{
    TestaSeE_MFD();
    setComandoLOG("EspelhoMFD_DLL( " + QByteArray::number(COOInicial) + " , " + QByteArray::number(COOFinal) + " , "
                  + NomeArquivo + " ) ");
    fsECF->EspelhoMFD_DLLCOO(COOInicial, COOFinal, NomeArquivo, Documentos);
}

void TVURiECF::ArquivoMFD_DLL(const QDateTime &DataInicial, const QDateTime &DataFinal, const QByteArray &NomeArquivo,
                              TVURiECFTipoDocumentoSet Documentos, TVURiECFFinalizaArqMFD Finalidade)
{
    TestaSeE_MFD();
    setComandoLOG(u8(QStringLiteral("ArquivoMFD_DLL( ") + data(DataInicial) + QStringLiteral(" , ") + data(DataFinal)
                     + QStringLiteral(" , "))
                  + NomeArquivo + " ) ");
    fsECF->ArquivoMFD_DLLData(DataInicial, DataFinal, NomeArquivo, Documentos, Finalidade);
}

// The bounds are plain numbers and TipoContador says which counter they belong to: the PAF methods
// pass tpcCRZ for fiscal memory and tpcCOO for the MFD. The date overload needs no such argument.
void TVURiECF::ArquivoMFD_DLL(int ContInicial, int ContFinal, const QByteArray &NomeArquivo,
                              TVURiECFTipoDocumentoSet Documentos, TVURiECFFinalizaArqMFD Finalidade,
                              TVURiECFTipoContador TipoContador)
{
    TestaSeE_MFD();
    setComandoLOG("ArquivoMFD_DLL( " + QByteArray::number(ContInicial) + " , " + QByteArray::number(ContFinal) + " , "
                  + NomeArquivo + " ) ");
    fsECF->ArquivoMFD_DLLContador(ContInicial, ContFinal, NomeArquivo, Documentos, Finalidade, TipoContador);
}

void TVURiECF::ArquivoMF_Binario_DLL(const QByteArray &NomeArquivo)
{
    // The fiscal memory download is also limited to MFD printers.
    TestaSeE_MFD();
    setComandoLOG("ArquivoMF_Binario_DLL( " + NomeArquivo + " ) ");
    fsECF->ArquivoMF_Binario_DLL(NomeArquivo);
}

void TVURiECF::ArquivoMFD_Binario_DLL(const QByteArray &NomeArquivo)
{
    TestaSeE_MFD();
    setComandoLOG("ArquivoMFD_Binario_DLL( " + NomeArquivo + " ) ");
    // tdmfdTotal asks for everything, so both bounds are left empty.
    fsECF->ArquivoMFD_Binario_DLL(TVURiECFTipoDownloadMFD::tdmfdTotal, NomeArquivo, {}, {});
}

void TVURiECF::ArquivoMFD_Binario_DLL(const QByteArray &NomeArquivo, const QDateTime &DataInicial,
                                      const QDateTime &DataFinal)
{
    TestaSeE_MFD();
    // The bounds travel as text of eight digits: 5 March 2024 becomes "05032024". Any time of day
    // is dropped.
    const QByteArray i = u8(FormatDateTime(QStringLiteral("ddmmyyyy"), DataInicial)),
                     f = u8(FormatDateTime(QStringLiteral("ddmmyyyy"), DataFinal));
    setComandoLOG("ArquivoMFD_Binario_DLL( " + NomeArquivo + ", " + i + ", " + f + " ) ");
    fsECF->ArquivoMFD_Binario_DLL(TVURiECFTipoDownloadMFD::tdmfdData, NomeArquivo, i, f);
}

void TVURiECF::ArquivoMFD_Binario_DLL(const QByteArray &NomeArquivo, int COOInicial, int COOFinal)
{
    TestaSeE_MFD();
    // Padded with zeros to six digits, so 123 becomes "000123". A longer number is not cut:
    // 1234567 keeps its seven digits.
    const QByteArray i = QByteArray::number(COOInicial).rightJustified(6, '0'),
                     f = QByteArray::number(COOFinal).rightJustified(6, '0');
    setComandoLOG("ArquivoMFD_Binario_DLL( " + NomeArquivo + ", " + i + ", " + f + " ) ");
    fsECF->ArquivoMFD_Binario_DLL(TVURiECFTipoDownloadMFD::tdmfdCOO, NomeArquivo, i, f);
}

void TVURiECF::LeituraXSerial(QStringList &Linhas)
{
    setComandoLOG(QByteArrayLiteral("LeituraXSerial( Linhas )"));
    fsECF->LeituraXSerial(Linhas);
    // The X reading needs the same decoding as the other serial readings before the lines are
    // shown or saved.
    decodificaLinhas(Linhas);
}

void TVURiECF::LeituraXSerial(const QString &NomeArquivo)
{
    setComandoLOG(QStringLiteral("LeituraXSerial( ") + NomeArquivo + QStringLiteral(" )"));
    QStringList l;
    LeituraXSerial(l);
    gravaLinhas(l, NomeArquivo);
}

void TVURiECF::LeituraX()
{
    setComandoLOG(QByteArrayLiteral("LeituraX"));
    // The command runs inside ExecutaComEventos together with its before, error and after
    // handlers; calling the driver directly would bypass them.
    ExecutaComEventos(OnAntesLeituraX, [&] { fsECF->LeituraX(); }, OnErrorLeituraX, OnDepoisLeituraX);
}

void TVURiECF::ReducaoZ(const QDateTime &DataHora)
{
    // Kept in a variable because the same text is set twice, on both sides of the state reading.
    const QString rotulo = QStringLiteral("ReducaoZ( ") + DateTimeToStr(DataHora) + QStringLiteral(" )");
    setComandoLOG(rotulo);
    // Reads the printer's state before the reduction. The value is not used; the call is made for
    // its effect on the component.
    const TVURiECFEstado antes = Estado();
    Q_UNUSED(antes);
    // Set again because Estado() is a component call of its own: whatever it did to the log text,
    // the reduction runs under its own label.
    setComandoLOG(rotulo);
    try {
        // The after handler is passed empty on purpose. It is called at the end of this method,
        // once the state has been read again.
        ExecutaComEventos(OnAntesReducaoZ, [&] { fsECF->ReducaoZ(DataHora); }, OnErrorReducaoZ, {});
    } catch (...) {
        // A failed reduction may still have changed the printer, so the state is read again here
        // too. An error in that reading is swallowed, and the bare throw below then passes on the
        // original exception.
        try {
            Estado();
        } catch (...) {
        }
        throw;
    }
    // Must come before the handler, which can then rely on the new state. If this reading throws,
    // OnDepoisReducaoZ is not called.
    Estado();
    if (OnDepoisReducaoZ)
        OnDepoisReducaoZ();
}

void TVURiECF::MudaHorarioVerao()
{
    setComandoLOG(QByteArrayLiteral("MudaHorarioVerao"));
    fsECF->MudaHorarioVerao();
}

void TVURiECF::MudaHorarioVerao(bool EHorarioVerao)
{
    // Here the caller states the wanted setting, and the log records it; the overload without
    // arguments leaves the choice to the driver.
    setComandoLOG(QStringLiteral("MudaHorarioVerao( ") + LogBool(EHorarioVerao) + QStringLiteral(" )"));
    fsECF->MudaHorarioVerao(EHorarioVerao);
}

void TVURiECF::MudaArredondamento(bool Arredondar)
{
    setComandoLOG(QStringLiteral("MudaArredondamento( ") + LogBool(Arredondar) + QStringLiteral(" )"));
    fsECF->MudaArredondamento(Arredondar);
}

void TVURiECF::PreparaTEF()
{
    setComandoLOG(QByteArrayLiteral("PreparaTEF"));
    fsECF->PreparaTEF();
}

void TVURiECF::ImprimeCheque(const QString &Banco, double Valor, const QString &Favorecido, const QString &Cidade,
                             const QDateTime &Data, const QString &Observacao)
{
    // Trailing blanks go first, then every CR and LF inside the text. Nothing takes their place,
    // so "A\r\nB" becomes "AB".
    QString obs = TrimRight(Observacao);
    obs.remove(QLatin1Char('\r'));
    obs.remove(QLatin1Char('\n'));
    // Rounded once, so that the log and the driver get the same amount.
    const double v = ArredondaECF::ParEven(Valor, 2);
    setComandoLOG(QStringLiteral("ImprimeCheque( ") + Banco + QStringLiteral(" , ") + LogFloat(v)
                  + QStringLiteral(" , ") + Favorecido + QStringLiteral(" , ") + Cidade + QStringLiteral(" , ")
                  + DateToStr(Data.date()) + QStringLiteral(" , ") + obs + QStringLiteral(" )"));
    fsECF->ImprimeCheque(Banco, v, Favorecido, Cidade, Data, obs);
}

QByteArray TVURiECF::LeituraCMC7()
{
    setComandoLOG(QByteArrayLiteral("LeituraCMC7"));
    // The bytes are returned as the driver gives them, without the decoding the readings get.
    return fsECF->LeituraCMC7();
}
