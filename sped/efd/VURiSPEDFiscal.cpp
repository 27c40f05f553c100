/*
 * Generates one EFD text file by driving ten block objects that share the same settings and dates.
 * IniciaGeracao checks the period and the target and points the blocks at a temporary file. Each
 * block writer first calls the writer of the block before it, so asking for a late block pulls in
 * the earlier ones, and the Gravado flags keep a closed block from being written twice. As a block
 * closes, its counters become 9900 entries in block 9, which totals the lines and has the
 * temporary file renamed over the target. SaveFileTXT runs the whole sequence and clears the
 * records afterwards, on success or failure.
 */
#include "sped/efd/VURiSPEDFiscal.h"

#include "sped/efd/VURiEFDVersoes.h"

#include "platform/FormatBR.h"
#include "platform/Paths.h"

#include <QFile>
#include <QSet>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

// The place of each record type in the 9900 list, block by block, between the opening and the
// closing entries.
const char *const kOrdem0[] = {"0005", "0015", "0100", "0150", "0175", "0190", "0200", "0205", "0206", "0210",
                               "0220", "0300", "0305", "0400", "0450", "0460", "0500", "0600"};
// These tables fix position only: a type missing from its table still gets a 9900 entry, after the
// listed ones, through the last loop of entradas.
const char *const kOrdemC[] = {
    "C100", "C101", "C105", "C110", "C111", "C112", "C113", "C114", "C115", "C116", "C120", "C130", "C140",
    "C141", "C160", "C165", "C170", "C171", "C172", "C173", "C174", "C175", "C176", "C177", "C178", "C179",
    "C190", "C195", "C197", "C300", "C310", "C320", "C321", "C350", "C370", "C390", "C400", "C405", "C410",
    "C420", "C425", "C460", "C470", "C490", "C495", "C500", "C510", "C590", "C600", "C601", "C610", "C690",
    "C700", "C790", "C791", "C800", "C850", "C860", "C890"};
const char *const kOrdemD[] = {"D100", "D101", "D110", "D120", "D130", "D140", "D150", "D160", "D161", "D162",
                               "D170", "D180", "D190", "D195", "D197", "D300", "D301", "D310", "D350", "D355",
                               "D360", "D365", "D370", "D390", "D400", "D410", "D411", "D420", "D500", "D510",
                               "D530", "D590", "D600", "D610", "D690", "D695", "D696", "D697"};
const char *const kOrdemE[] = {"E100", "E110", "E111", "E112", "E113", "E115", "E116", "E200", "E210",
                               "E220", "E230", "E240", "E250", "E300", "E310", "E311", "E312", "E313",
                               "E316", "E500", "E510", "E520", "E530"};
// Entered in the 9900 list even with a count of zero, as long as E001 reports data.
const char *const kSempreE[] = {"E100", "E110"};
const char *const kOrdemG[] = {"G110", "G125", "G126", "G130", "G140"};
const char *const kOrdemH[] = {"H005", "H010", "H020"};
const char *const kOrdemK[] = {"K100", "K200", "K210", "K215", "K220", "K230", "K235",
                               "K250", "K255", "K260", "K265", "K270", "K275", "K280"};
const char *const kOrdem1[] = {"1010", "1100", "1105", "1110", "1200", "1210", "1300", "1310", "1320", "1350",
                               "1360", "1370", "1390", "1391", "1400", "1500", "1510", "1600", "1601", "1700", "1710",
                               "1800", "1900", "1910", "1920", "1921", "1922", "1923", "1925", "1926"};

// Takes the length from the array type, so the count given to entradas follows the table when a
// code is added.
template <size_t N>
constexpr int n(const char *const (&)[N])
{
    return int(N);
}

QString codigo(char letra, const char *sufixo)
{
    return QString(QLatin1Char(letra)) + QLatin1String(sufixo);
}

} // namespace

TVURiSPEDFiscal::TVURiSPEDFiscal()
{
    m_txt.setLinhasBuffer(1000);
    // Blocks C to 1 keep a pointer to a member of this same object, so a member-wise copy would
    // leave them pointing at the block 0 of the source.
    m_blocoC.Bloco_0 = &m_bloco0;
    m_blocoD.Bloco_0 = &m_bloco0;
    m_blocoE.Bloco_0 = &m_bloco0;
    m_blocoG.Bloco_0 = &m_bloco0;
    m_blocoH.Bloco_0 = &m_bloco0;
    m_blocoK.Bloco_0 = &m_bloco0;
    m_bloco1.Bloco_0 = &m_bloco0;
    m_path = Paths::programDir() + QLatin1Char('/');
    setDelimitador(QStringLiteral("|"));
    setCurMascara(QStringLiteral("#0.00"));
    setTrimString(true);
    // Every failed check is kept for the caller and then passed to its handler, if any.
    const TErrorEvent coleta = [this](const QString &msg) { erro(msg); };
    m_txt.OnError = coleta;
    for (TBlocoEFD *b : blocos())
        b->OnError = coleta;
    m_hoje = [] { return QDate::currentDate(); };
}

TVURiSPEDFiscal::~TVURiSPEDFiscal()
{
    descartaTemporario();
}

// Settings, dates, counter resets and the 9999 total all go through this list, so a block left out
// of it would miss them.
QList<TBlocoEFD *> TVURiSPEDFiscal::blocos()
{
    return {&m_bloco0, &m_blocoB, &m_blocoC, &m_blocoD, &m_blocoE, &m_blocoG, &m_blocoH, &m_blocoK, &m_bloco1, &m_bloco9};
}

// Nothing is thrown here; the message is stored first, so it is kept even if the handler throws.
void TVURiSPEDFiscal::erro(const QString &msg)
{
    m_erros.append(msg);
    if (m_onError)
        m_onError(msg);
}

// The stored path ends in a separator because the file name is appended to it directly: "/dados"
// becomes "/dados/".
void TVURiSPEDFiscal::setPath(const QString &value)
{
    if (value.isEmpty())
        throw EVURiSPEDFiscalException(QStringLiteral("Campo não pode ser vazio!"));
    QString p = value.trimmed();
    if (!p.endsWith(QLatin1Char('/')) && !p.endsWith(QLatin1Char('\\')))
        p += QLatin1Char('/');
    m_path = p;
}

void TVURiSPEDFiscal::setArquivo(const QString &value)
{
    if (value == m_arquivo)
        return;
    // The last separator of either kind splits folder from name: "/sped/jan.txt" gives "jan.txt"
    // and "/sped/". Without one, barra is -1, the whole value is the name and the current path
    // stays.
    const qsizetype barra = std::max(value.lastIndexOf(QLatin1Char('/')), value.lastIndexOf(QLatin1Char('\\')));
    m_arquivo = value.mid(barra + 1);
    if (barra >= 0)
        setPath(value.left(barra + 1));
}

// m_txt and each block hold their own copy, so a change has to be pushed to them all.
void TVURiSPEDFiscal::setDelimitador(const QString &value)
{
    if (value.isEmpty())
        throw EVURiSPEDFiscalException(QStringLiteral("Campo não pode ser vazio!"));
    m_delimitador = value;
    m_txt.Delimitador = value;
    for (TBlocoEFD *b : blocos())
        b->Delimitador = value;
}

void TVURiSPEDFiscal::setTrimString(bool value)
{
    m_trim = value;
    m_txt.TrimString = value;
    for (TBlocoEFD *b : blocos())
        b->TrimString = value;
}

void TVURiSPEDFiscal::setCurMascara(const QString &value)
{
    if (value.isEmpty())
        throw EVURiSPEDFiscalException(QStringLiteral("Campo não pode ser vazio! Para deixar sem mascara digite #"));
    m_mascara = value;
    m_txt.setCurMascara(value);
    for (TBlocoEFD *b : blocos())
        b->setCurMascara(value);
}

void TVURiSPEDFiscal::setDT_INI(const QDate &value)
{
    m_dtIni = value;
    for (TBlocoEFD *b : blocos())
        b->DT_INI = value;
    m_bloco0.Registro0000().DT_INI = value;
}

void TVURiSPEDFiscal::setDT_FIN(const QDate &value)
{
    m_dtFin = value;
    for (TBlocoEFD *b : blocos())
        b->DT_FIN = value;
    m_bloco0.Registro0000().DT_FIN = value;
}

// Clearing the name makes a repeated call do nothing. fechaArquivo clears it too after the rename,
// so the cleanup that follows a success finds nothing to remove.
void TVURiSPEDFiscal::descartaTemporario()
{
    if (!m_temporario.isEmpty()) {
        QFile::remove(m_temporario);
        m_temporario.clear();
    }
}

// A missing date or file name throws before anything is created, whereas the results of the period
// checks further down are ignored here and their messages land in m_erros through erro. Once
// started, further calls return at once, so a caller may start the generation itself and then call
// SaveFileTXT.
void TVURiSPEDFiscal::IniciaGeracao()
{
    if (m_inicializado)
        return;
    if (!m_dtIni.isValid())
        throw EVURiSPEDFiscalException(QStringLiteral("Informe a data inicial das informações contidas no arquivo!"));
    if (!m_dtFin.isValid())
        throw EVURiSPEDFiscalException(QStringLiteral("Informe a data final das informações contidas no arquivo!"));
    if (m_arquivo.trimmed().isEmpty() || m_path.trimmed().isEmpty())
        throw EVURiSPEDFiscalException(QStringLiteral("Caminho ou nome do arquivo não informado!"));

    // The blocks write into a temporary file in the same folder; the target is replaced only
    // when the file is complete (after block 9).
    descartaTemporario();
    // The X's are replaced by a unique suffix. Using the target's folder keeps the later rename
    // within one file system, which rename needs.
    QTemporaryFile tmp(m_path + QLatin1Char('.') + m_arquivo + QStringLiteral(".XXXXXX"));
    // The blocks open this file by name after tmp has gone out of scope, so it must outlive the
    // object.
    tmp.setAutoRemove(false);
    if (!tmp.open())
        throw EVURiSPEDFiscalException(
            QStringLiteral("Não foi possível criar o arquivo \"%1\": %2").arg(m_path + m_arquivo, tmp.errorString()));
    m_temporario = tmp.fileName();
    tmp.close();

    m_erros.clear();
    m_txt.NomeArquivo = m_path + m_arquivo;
    m_txt.Conteudo.clear();
    // The blocks get the layout as record 0000 holds it now, so COD_VER must be set before the
    // generation starts.
    const int versao = int(m_bloco0.Registro0000().COD_VER);
    for (TBlocoEFD *b : blocos()) {
        b->Versao = versao;
        b->NomeArquivo = m_temporario;
        b->setLinhasBuffer(m_txt.LinhasBuffer());
        // A flag left from a previous file would make the block's writer return without writing.
        b->Gravado = false;
        b->Conteudo.clear();
    }

    m_txt.Check(m_dtIni.day() == 1,
                QStringLiteral("CHECAGEM INICIAL: A data inicial deve corresponder ao primeiro dia do mês informado!"));
    m_txt.Check(!(m_dtFin < m_dtIni), QStringLiteral("CHECAGEM INICIAL: A data final deve se maior que a data inicial!"));
    const QDate hoje = m_hoje();
    m_txt.Check(!(hoje < m_dtFin),
                QStringLiteral("CHECAGEM INICIAL: A data final \"%s\" não pode ser superior a data atual \"%s\"!"),
                {DateToStr(m_dtFin), DateToStr(hoje)});
    m_txt.Check(m_dtFin.day() == m_dtFin.daysInMonth(),
                QStringLiteral("CHECAGEM INICIAL: A data final deve corresponder ao último dia do mês informado!"));

    // Line counts and per-type counts start from zero, so that block 9 always agrees with the
    // lines of this file.
    for (TBlocoEFD *b : blocos())
        b->ZeraContadores();
    m_bloco9.Registro9999().QTD_LIN = 0;
    m_bloco9.Registro9900().Clear();
    // Set last, so an exception above leaves the generation unstarted and WriteBloco_0 refuses to
    // run.
    m_inicializado = true;
}

void TVURiSPEDFiscal::SaveFileTXT()
{
    // Runs on both ways out. The records are cleared after a failure too, so they have to be
    // filled again before another attempt.
    auto finaliza = [this] {
        descartaTemporario();
        for (TBlocoEFD *b : blocos())
            b->LimpaRegistros();
        m_txt.Conteudo.clear();
        m_inicializado = false;
    };
    try {
        IniciaGeracao();
        WriteBloco_0();
        WriteBloco_B();
        WriteBloco_C(true);
        WriteBloco_D();
        WriteBloco_E();
        WriteBloco_G();
        WriteBloco_H();
        WriteBloco_K();
        WriteBloco_1();
        WriteBloco_9();
    } catch (...) {
        finaliza();
        throw;
    }
    finaliza();
}

void TVURiSPEDFiscal::entrada(const QString &reg, int qtd)
{
    TRegistro9900 &e = m_bloco9.Registro9900().New();
    e.REG_BLC = reg;
    e.QTD_REG_BLC = qtd;
}

// The 9900 entries of a written block, from its per-type counters: the opening record, the
// types in their fixed order, any other type the block wrote, the closing record.
void TVURiSPEDFiscal::entradas(TBlocoEFD &b, const char *const *ordem, int nOrdem, const char *const *sempre,
                               int nSempre)
{
    const char l = b.Letra();
    entrada(codigo(l, "001"), b.Count(codigo(l, "001").toLatin1().constData()));
    // The opening and closing codes get entries of their own, so they are marked here to keep the
    // last loop from entering them twice.
    QSet<QString> listados{codigo(l, "001"), codigo(l, "990")};
    if (b.Abertura().IND_MOV == imComDados) {
        for (int i = 0; i < nOrdem; ++i) {
            const int qtd = b.Count(ordem[i]);
            bool fixo = false;
            for (int j = 0; j < nSempre; ++j)
                fixo = fixo || qstrcmp(sempre[j], ordem[i]) == 0;
            // With E111 and E110 both at 0, E111 is left out while E110 is entered with 0, because
            // it is in kSempreE.
            if (qtd > 0 || fixo)
                entrada(QLatin1String(ordem[i]), qtd);
            listados.insert(QLatin1String(ordem[i]));
        }
    }
    // Record 0000 is skipped because WriteBloco_0 enters it itself, ahead of 0001.
    for (const auto &[reg, qtd] : b.Contagens())
        if (!listados.contains(reg) && reg != QLatin1String("0000") && qtd > 0)
            entrada(reg, qtd);
    entrada(codigo(l, "990"), b.Count(codigo(l, "990").toLatin1().constData()));
}

// The chain of writers ends here. This one does not start the generation but throws if
// IniciaGeracao has not run.
void TVURiSPEDFiscal::WriteBloco_0()
{
    if (m_bloco0.Gravado)
        return;
    if (!m_inicializado)
        throw EVURiSPEDFiscalException(QStringLiteral("Métodos \"IniciaGeracao\" não foi executado"));
    m_bloco0.WriteRegistro0000();
    m_bloco0.WriteRegistro0001();
    // The closing record comes before entradas, which reads the counters and would otherwise miss
    // it.
    m_bloco0.WriteRegistro0990();
    entrada(QStringLiteral("0000"), m_bloco0.Count("0000"));
    entradas(m_bloco0, kOrdem0, n(kOrdem0));
    m_bloco0.WriteBuffer();
    m_bloco0.Conteudo.clear();
    m_bloco0.Gravado = true;
}

void TVURiSPEDFiscal::WriteBloco_B()
{
    if (m_blocoB.Gravado)
        return;
    WriteBloco_0();
    if (EfdVersoes::blocoB(m_bloco0.Registro0000().COD_VER)) {
        m_blocoB.WriteRegistroB001();
        m_blocoB.WriteRegistroB990();
        // No fixed order is given, so the types between B001 and B990 are entered in the order
        // Contagens returns them.
        entradas(m_blocoB, nullptr, 0);
        m_blocoB.WriteBuffer();
    }
    m_blocoB.Conteudo.clear();
    m_blocoB.Gravado = true;
}

void TVURiSPEDFiscal::WriteBloco_C(bool FechaBloco)
{
    if (m_blocoC.Gravado)
        return;
    WriteBloco_B();
    m_blocoC.WriteRegistroC001();
    // A block without data is closed at once, even when the caller asked to leave it open.
    if (m_blocoC.RegistroC001().IND_MOV == imSemDados)
        FechaBloco = true;
    if (FechaBloco) {
        m_blocoC.WriteRegistroC990();
        entradas(m_blocoC, kOrdemC, n(kOrdemC));
    }
    m_blocoC.WriteBuffer();
    m_blocoC.Conteudo.clear();
    m_blocoC.Gravado = FechaBloco;
}

void TVURiSPEDFiscal::WriteBloco_D()
{
    if (m_blocoD.Gravado)
        return;
    WriteBloco_C(true);
    m_blocoD.WriteRegistroD001();
    m_blocoD.WriteRegistroD990();
    entradas(m_blocoD, kOrdemD, n(kOrdemD));
    m_blocoD.WriteBuffer();
    m_blocoD.Conteudo.clear();
    m_blocoD.Gravado = true;
}

void TVURiSPEDFiscal::WriteBloco_E()
{
    if (m_blocoE.Gravado)
        return;
    WriteBloco_D();
    m_blocoE.WriteRegistroE001();
    m_blocoE.WriteRegistroE990();
    entradas(m_blocoE, kOrdemE, n(kOrdemE), kSempreE, n(kSempreE));
    m_blocoE.WriteBuffer();
    m_blocoE.Conteudo.clear();
    m_blocoE.Gravado = true;
}

void TVURiSPEDFiscal::WriteBloco_G()
{
    if (m_blocoG.Gravado)
        return;
    WriteBloco_E();
    // A period starting on 1 January 2011 or later gets block G. One starting on 1 December 2010
    // gets no G lines and no 9900 entries, yet the block is marked written so that the chain moves
    // on.
    if (!(m_dtIni < QDate(2011, 1, 1))) {
        m_blocoG.WriteRegistroG001();
        m_blocoG.WriteRegistroG990();
        entradas(m_blocoG, kOrdemG, n(kOrdemG));
        m_blocoG.WriteBuffer();
    }
    m_blocoG.Conteudo.clear();
    m_blocoG.Gravado = true;
}

void TVURiSPEDFiscal::WriteBloco_H()
{
    if (m_blocoH.Gravado)
        return;
    WriteBloco_G();
    m_blocoH.WriteRegistroH001();
    m_blocoH.WriteRegistroH990();
    entradas(m_blocoH, kOrdemH, n(kOrdemH));
    m_blocoH.WriteBuffer();
    m_blocoH.Conteudo.clear();
    m_blocoH.Gravado = true;
}

void TVURiSPEDFiscal::WriteBloco_K()
{
    if (m_blocoK.Gravado)
        return;
    WriteBloco_H();
    // Works like the test in WriteBloco_G, with 1 January 2016 as the first start date.
    if (!(m_dtIni < QDate(2016, 1, 1))) {
        m_blocoK.WriteRegistroK001();
        m_blocoK.WriteRegistroK990();
        entradas(m_blocoK, kOrdemK, n(kOrdemK));
        m_blocoK.WriteBuffer();
    }
    m_blocoK.Conteudo.clear();
    m_blocoK.Gravado = true;
}

void TVURiSPEDFiscal::WriteBloco_1()
{
    if (m_bloco1.Gravado)
        return;
    WriteBloco_K();
    m_bloco1.WriteRegistro1001();
    m_bloco1.WriteRegistro1990();
    entradas(m_bloco1, kOrdem1, n(kOrdem1));
    m_bloco1.WriteBuffer();
    m_bloco1.Conteudo.clear();
    m_bloco1.Gravado = true;
}

void TVURiSPEDFiscal::WriteBloco_9()
{
    if (m_bloco9.Gravado)
        return;
    WriteBloco_1();
    entrada(QStringLiteral("9001"), 1);
    m_bloco9.WriteRegistro9001();
    // The 9900 lines count themselves: with 30 entries so far, 9001 included, the entry for 9900
    // and the two for 9990 and 9999 bring the figure to 33.
    entrada(QStringLiteral("9900"), m_bloco9.Registro9900().Count() + 1 + 2);
    entrada(QStringLiteral("9990"), 1);
    entrada(QStringLiteral("9999"), 1);
    m_bloco9.WriteRegistro9900();
    m_bloco9.WriteRegistro9990();
    int total = 0;
    // Summed once the other blocks and 9990 are written, and before 9999 because that record
    // carries the total.
    for (TBlocoEFD *b : blocos())
        total += b->QtdLinhas();
    m_bloco9.Registro9999().QTD_LIN = total;
    m_bloco9.WriteRegistro9999();
    m_bloco9.WriteBuffer();
    m_bloco9.Conteudo.clear();
    m_bloco9.Gravado = true;
    fechaArquivo();
}

// The complete file takes the place of the target in one step.
void TVURiSPEDFiscal::fechaArquivo()
{
    if (m_temporario.isEmpty())
        return;
    // umask can only be read by setting it, hence the second call that puts it back.
    // QTemporaryFile gives access to the owner alone, so the ordinary mode is applied by hand: a
    // mask of 022 gives 0666 & ~022 = 0644.
    const mode_t mascara = ::umask(0);
    ::umask(mascara);
    ::chmod(QFile::encodeName(m_temporario).constData(), 0666 & ~mascara);
    const QString destino = m_path + m_arquivo;
    if (std::rename(QFile::encodeName(m_temporario).constData(), QFile::encodeName(destino).constData()) != 0) {
        // errno is read before the temporary file is removed, since that removal may overwrite it.
        const QString motivo = QString::fromLocal8Bit(std::strerror(errno));
        descartaTemporario();
        throw EVURiSPEDFiscalException(QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2").arg(destino, motivo));
    }
    m_temporario.clear();
}
