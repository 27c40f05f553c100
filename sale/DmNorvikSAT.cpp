/*
 * Issues an order's CF-e through the SAT device, records the sale in the database and prints its
 * receipt, and settles later whatever was interrupted on the way. EmiteVendaSAT reserves a session
 * number on the order in a committed transaction, calls the device, then records and prints. An
 * unconfirmed order holding a session is a sale of unknown fate, which resolvePendencia settles
 * from the answer on disk or by asking the device. Rows of extrato_pendente are receipts still
 * owed. The datasets and the component's one CF-e are shared state that most methods reload, so
 * they hold the last order read.
 */
#include "sale/DmNorvikSAT.h"

#include "data/CaixaDiario.h"
#include "data/DmNorvik.h"
#include "data/DmProdutos.h"
#include "data/EstoquePedido.h"
#include "data/FbStatement.h"
#include "data/Library.h"
#include "data/LibrarySql.h"
#include "data/LibraryText.h"
#include "data/RegistrosFiscais.h"
#include "data/Repeticao.h"
#include "paf/DmVuRi.h"
#include "paf/FuncoesPAFECF.h"
#include "paf/ImpressoraSimulada.h"
#include "platform/CodePage.h"
#include "platform/CupsRawJob.h"
#include "platform/Decimal.h"
#include "platform/Dialogs.h"
#include "platform/FormatBR.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "sale/DmNorvikNFCe.h"
#include "sale/EstornoPedido.h"
#include "sale/SqlDaVenda.h"
#include "sale/PagamentosCartao.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <cmath>

namespace {

const QString S = QStringLiteral("S");
// The underscore keeps this flag apart from N, the class's reference to the main data module; both
// names are used side by side in the methods below.
const QString N_ = QStringLiteral("N");
const QString CRLF = QStringLiteral("\r\n");
const QString kHistoricoCupom = QStringLiteral("EMISSAO DE CUPOM FISCAL No: ");

// Takes a const dataset and still returns a writable field, which is what lets define() below
// write through it. The reference follows the dataset's cursor, so a value needed after a move or
// a reload has to be copied first.
Field &campo(const DataSet &ds, const char *nome) { return ds.FieldByName(QLatin1String(nome)); }
QString txt(const DataSet &ds, const char *nome) { return campo(ds, nome).AsString(); }
double num(const DataSet &ds, const char *nome) { return campo(ds, nome).AsFloat(); }
// A null column reads as 0, so an absent link and a zero one look the same; callers therefore test
// for values above 0, as with the table of the order.
int inteiro(const DataSet &ds, const char *nome)
{
    const Field &f = campo(ds, nome);
    return f.IsNull() ? 0 : f.AsInteger();
}
void define(DataSet &ds, const char *nome, const QVariant &v) { campo(ds, nome).setValue(v); }
// True while a row has unsaved input. The recording uses it to cancel only the datasets that are
// really in edit, and the stamping uses it to decide whether the loaded items can be trusted as
// read.
bool editando(const DataSet &ds) { return ds.State() == dsEdit || ds.State() == dsInsert; }

// A value of the CF-e model: four fixed decimals.
Currency c4(double v) { return Currency::fromDouble(v); }

// Rounds to cents, halves away from zero: 10.456 becomes 1045.6, then 1046, then 10.46. Used for
// amounts that come out of a subtraction of two doubles, where a stray fraction of a cent can
// remain.
double arredonda2(double v) { return std::round(v * 100.0) / 100.0; }

// An ordinal column within its enumeration's range, else the first value.
template <typename E>
E ordinal(int v, int ultimo)
{
    // The upper bound belongs to the range: with ultimo 5, a 5 is kept, while 6 and -1 both become
    // 0. A wrong number in the configuration thus selects the first option instead of an
    // enumeration value that does not exist.
    return E(v >= 0 && v <= ultimo ? v : 0);
}

using sqlvenda::consulta;
using sqlvenda::executa;

// The CF-e of a device answer 6000 line: the document of field 6, whose key field 8 names.
bool cfeDaResposta(const TVURiSATResposta &resp, TCFe &cfe, QString &erro, QByteArray *xml = nullptr)
{
    // Fields count from zero, so the line needs at least nine of them for the key at index 8 to
    // exist. A shorter line, or one with a blank document, is reported as an answer without the
    // CF-e.
    const QStringList &f = resp.RetornoLst;
    if (f.size() <= 8 || f.at(6).trimmed().isEmpty()) {
        erro = QStringLiteral("resposta 6000 sem o CF-e");
        return false;
    }
    // Decoding stops at the first invalid character. Qt's default skips such characters, and a
    // damaged answer would then decode to other bytes instead of being refused here.
    const auto dec = QByteArray::fromBase64Encoding(f.at(6).trimmed().toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    if (!dec) {
        erro = QStringLiteral("CF-e da resposta fora do formato Base64");
        return false;
    }
    try {
        // The caller's document and bytes are filled before the key is compared, so after a false
        // return they may hold a CF-e that was not accepted; only the return value tells whether
        // they may be used.
        cfe.SetXMLString(*dec);
        if (xml)
            *xml = *dec;
    } catch (const Exception &e) {
        erro = QStringLiteral("CF-e da resposta ilegível: ") + e.Message();
        return false;
    }
    // The key may come with the prefix "CFe" in either case, while the document's ID is compared
    // without it. The comparison ties the document to the line that carried it, and an empty ID is
    // refused even when the key field is empty too.
    QString chave = f.at(8).trimmed();
    if (chave.startsWith(QLatin1String("CFe"), Qt::CaseInsensitive))
        chave = chave.mid(3);
    if (cfe.infCFe.ID.isEmpty() || chave != cfe.infCFe.ID) {
        erro = QStringLiteral("a chave da resposta não confere com a do CF-e");
        return false;
    }
    return true;
}

// The CF-e number of a key: its positions 32 to 37.
QString numeroCFe(const QString &chave) { return chave.mid(31, 6); }

// A session number can come back (a database restored or re-created beside a device that keeps
// its sessions, another program on the same device): the sale the device keeps under the
// order's session is the order's only when it is no other order's CF-e, carries the order's
// total and was issued after the order was opened. Empty when it is the order's, else why not.
QString outraVendaNaSessao(int idPedido, const TCFe &cfe)
{
    // First test: the key already stands on another order. This order itself is left out of the
    // search, so asking again about a CF-e it already holds does not count as a clash.
    int outro = 0;
    consulta(QStringLiteral("select first 1 p.id from pedido p where p.id <> :pID "
                            "and p.chave_nfe = cast(:pChave as varchar(100))"),
             {{QStringLiteral("pID"), idPedido}, {QStringLiteral("pChave"), cfe.infCFe.ID}},
             [&](FbStatement &st) { outro = st.value(0).toInt(); });
    if (outro > 0)
        return QStringLiteral("o CF-e %1 dessa sessão é o do pedido %2").arg(numeroCFe(cfe.infCFe.ID)).arg(outro);
    // Stays 0 when the order is not found; a CF-e of more than five cents then fails the
    // comparison below and is taken as another sale.
    double total = 0;
    QDateTime aberto;
    consulta(QStringLiteral("select p.valor_total, p.hora_pedido from pedido p where p.id = :pID"),
             {{QStringLiteral("pID"), idPedido}}, [&](FbStatement &st) {
                 total = st.value(0).toDouble();
                 aberto = st.value(1).toDateTime();
             });
    // Second test, with a tolerance of five cents: an order of 100.00 accepts a CF-e of 100.04 and
    // refuses one of 100.06.
    const double vCFe = cfe.Total.vCFe.toDouble();
    // A cent or two of rounding between the device and the order is the same sale.
    if (std::abs(vCFe - total) > 0.05)
        return QStringLiteral("o CF-e %1 dessa sessão tem o valor de R$ %2, e o pedido, R$ %3")
            .arg(numeroCFe(cfe.infCFe.ID), FormatFloat(QStringLiteral("0.00"), vCFe),
                 FormatFloat(QStringLiteral("0.00"), total));
    // Third test, skipped when either moment is missing. For an order opened at 14:00:00, a CF-e
    // issued at 13:45:00 still passes and one of 13:44:59 does not.
    const QDateTime emitido = cfe.ide.DataHora();
    // The device's clock and the counter's may differ by some minutes.
    if (aberto.isValid() && emitido.isValid() && emitido < aberto.addSecs(-15 * 60))
        return QStringLiteral("o CF-e %1 dessa sessão foi emitido em %2, antes da abertura do pedido")
            .arg(numeroCFe(cfe.infCFe.ID), emitido.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    return QString();
}

} // namespace

// --- mappings and helpers ----------------------------------------------------------------------

TpcnRegTrib RegTribSATDoCRT(int crt) { return crt == 0 ? RTSimplesNacional : RTRegimeNormal; }

// Only the exact text "S" means yes; an empty text, as passed when no company row is loaded, means
// no.
TpcnindRatISSQN IndRatISSQNDoRateio(const QString &rateio) { return rateio == S ? irSim : irNao; }

double VersaoDadosEntSAT(const QString &texto)
{
    QString t = texto.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || t.isEmpty())
        throw EConvertError(QStringLiteral("Versão do layout do SAT inválida na configuração (SAT_VERSAO): '%1'. "
                                           "Informe, por exemplo, 0.07.")
                                .arg(texto));
    return v;
}

// Replaces character by character, one for one, so the text keeps its length and the columns of a
// receipt stay aligned: "Pão" becomes "Pao". The table's strings are UTF-8 and are decoded before
// they are walked, because an accented letter takes more than one byte there. Characters that are
// not in the table pass unchanged.
QString TrocaCaracteresEspeciais(const QString &texto)
{
    static const struct
    {
        const char *de;
        char para;
    } tabela[] = {{"áàãâä", 'a'}, {"ÁÀÃÂÄ", 'A'}, {"éè", 'e'}, {"ÉÈ", 'E'}, {"íì", 'i'},  {"ÍÌ", 'I'},
                  {"óòöõô", 'o'}, {"ÓÒÖÕÔ", 'O'}, {"úùü", 'u'}, {"ÚÙÜ", 'U'}, {"ç", 'c'},   {"Ç", 'C'}};
    QString r = texto;
    for (const auto &t : tabela)
        for (QChar c : QString::fromUtf8(t.de))
            r.replace(c, QLatin1Char(t.para));
    return r;
}

// Accepts codes of 8, 12, 13 or 14 digits whose last digit matches the checksum of the others.
// GerarSAT sends the barcode only when this returns true and leaves it empty otherwise, so an
// internal code typed in the barcode column does not go out as a GTIN.
bool GTINValido(const QString &codigo)
{
    const int n = int(codigo.size());
    if (n != 8 && n != 12 && n != 13 && n != 14)
        return false;
    // Weights alternate 3 and 1 starting from the digit next to the check digit, which is why they
    // are derived from the distance to the end and not from the index: the same loop then serves
    // even and odd lengths.
    int soma = 0;
    bool zeros = true;
    for (int i = 0; i < n; ++i) {
        const QChar c = codigo.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        if (c != QLatin1Char('0'))
            zeros = false;
        if (i < n - 1)
            soma += (c.unicode() - '0') * (((n - 1 - i) % 2 == 1) ? 3 : 1);
    }
    // For 12345670 the weighted sum is 3+2+9+4+15+6+21 = 60; 10 - 0 gives 10, and the outer
    // remainder turns it into the check digit 0. A code made of zeros passes that arithmetic as
    // well, so it is refused separately.
    return !zeros && (10 - soma % 10) % 10 == codigo.at(n - 1).unicode() - '0';
}

// --- module ------------------------------------------------------------------------------------

TDmNorvikSAT::TDmNorvikSAT(TDmNorvik &norvik, TDmVuRi &vuri) : N(norvik), V(vuri) {}

// Read from PAFECF at each call and not kept here, so a change of register or operator counts at
// once. Without that object both texts are empty, and the queries filtered by register look for an
// empty register.
QString TDmNorvikSAT::caixa() const { return N.PAFECF ? N.PAFECF->gCaixa : QString(); }
QString TDmNorvikSAT::operador() const { return N.PAFECF ? N.PAFECF->gNomeOperador : QString(); }
// Falls back to two decimals when no mask is configured, so the change printed on the CF-e always
// has a usable format.
QString TDmNorvikSAT::mascaraDec() const
{
    const QString m = N.PAFECF ? N.PAFECF->gMascaraDec : QString();
    return m.isEmpty() ? QStringLiteral("0.00") : m;
}

// --- set-up ------------------------------------------------------------------------------------

void TDmNorvikSAT::AjustaVURiSAT()
{
    // Both datasets are reloaded first because the component's configuration below is copied from
    // them; a change in the company's data reaches the device only after this method runs again.
    N.Dados_Empresa(gIDEmpresa);
    N.Dados_DadosTecnicos();
    // The whole path: a missing SAT folder would otherwise leave the answers nowhere.
    const QString venda = Paths::besideProgram(QStringLiteral("SAT\\CFeVenda\\"));
    const QString canc = Paths::besideProgram(QStringLiteral("SAT\\CFeCanc\\"));
    const QString envio = Paths::besideProgram(QStringLiteral("SAT\\Envio\\"));
    // mkpath also succeeds when the folder already exists, so this can run at each set-up. A
    // folder that cannot be made stops the set-up before any setting of the component is touched.
    for (const QString &p : {venda, canc, envio})
        if (!QDir().mkpath(p))
            throw EInOutError(QStringLiteral("Não foi possível criar a pasta do SAT \"%1\". Verifique as permissões "
                                             "da pasta do programa.")
                                  .arg(QDir::toNativeSeparators(p)));

    TVURiSAT &sat = V.VURiSAT1;
    // How long the counter waits on one library call before telling the operator (seconds).
    int limite = 60;
    // The 60 seconds stand when there is no INI file or the key is absent from it.
    const QString ini = TFuncoesPAF::ArquivoINI();
    if (QFileInfo::exists(ini))
        limite = IniFile(ini).ReadInteger(QStringLiteral("SAT"), QStringLiteral("TEMPO_LIMITE"), 60);
    // Kept between 5 and 600 seconds and handed over in milliseconds: 2 becomes 5000, 60 becomes
    // 60000 and 900 becomes 600000.
    sat.TempoLimite = qBound(5, limite, 600) * 1000;
    V.ConfiguraBibliotecaSAT(N);

    const DataSet &emp = N.CdsEmpresa;
    TVURiSATConfig &cfg = sat.Config();
    cfg.ide_numeroCaixa = StrToInt(caixa());
    // This CNPJ comes from the technical data, not from the company: the emitter's own is set a
    // few lines below from another dataset. Either one stays empty when its row is not loaded.
    cfg.ide_CNPJ = N.CdsDadosTecnicos.Active() && !N.CdsDadosTecnicos.IsEmpty() ? txt(N.CdsDadosTecnicos, "CNPJ")
                                                                                  : QString();
    const bool temEmpresa = emp.Active() && !emp.IsEmpty();
    cfg.emit_CNPJ = temEmpresa ? txt(emp, "CNPJ_CPF") : QString();
    cfg.emit_IE = temEmpresa ? txt(emp, "INSCRICAO_RG") : QString();
    cfg.emit_IM = temEmpresa ? txt(emp, "INSC_MUNIC") : QString();
    // Without a company row the code is 0, which maps to Simples Nacional. The choice matters
    // beyond this method: GerarSAT reads it back to decide whether items carry a CST or a CSOSN.
    cfg.emit_cRegTrib = RegTribSATDoCRT(temEmpresa ? inteiro(emp, "CRT") : 0);
    cfg.emit_cRegTribISSQN = ordinal<TpcnRegTribISSQN>(temEmpresa ? inteiro(emp, "CRT_ISSQN") : 0, 6);
    cfg.emit_indRatISSQN = IndRatISSQNDoRateio(temEmpresa ? txt(emp, "RATEIO_ISSQN") : QString());
    cfg.PaginaDeCodigo = quint16(N.sSAT_PAG_CODIGO);
    cfg.setEhUTF8(N.sSAT_UTF8 == S);
    // Raises on an unreadable version. The settings above are then already in place and the file
    // settings below are not, so the whole method has to run again once the configuration is
    // corrected.
    cfg.infCFe_versaoDadosEnt = VersaoDadosEntSAT(N.sSAT_VERSAO);

    TVURiSATConfigArquivos &arq = sat.ConfigArquivos();
    // The sending folder is also where respostaDaSessao looks for the answers of interrupted
    // sales; if it changes while a sale is pending, its kept answer is no longer found and the
    // device has to be asked.
    arq.setPastaCFeVenda(venda);
    arq.setPastaCFeCancelamento(canc);
    arq.setPastaEnvio(envio);
    arq.SalvarCFe = N.sSALVAR_CFES == S;
    arq.SalvarCFeCanc = N.sSALVAR_CEF_CANC == S;
    arq.SalvarEnvio = N.sSALVAR_ENVIO_SAT == S;
    arq.SepararPorCNPJ = N.sSAT_SEPARAR_CNPJ == S;
    arq.SepararPorMes = N.sSAT_SEPARAR_MES == S;
}

void TDmNorvikSAT::ConfiguraRedeSAT()
{
    // A reference into the component, so the assignments take effect there directly; this method
    // only fills the settings and sends nothing itself. The interface, security and LAN numbers
    // fall back to their first option when they are outside 0 to 1, 0 to 5 and 0 to 2.
    TRede &r = V.VURiSAT1.Rede();
    r.tipoInter = ordinal<TTipoInterface>(N.sSAT_TIPO_REDE, 1);
    r.SSID = N.sSAT_WIFI_SSID;
    r.seg = ordinal<TSegSemFio>(N.sSAT_WIFI_SEG, 5);
    r.codigo = N.sSAT_WIFI_SENHA;
    r.tipoLan = ordinal<TTipoLan>(N.sSAT_PROTOCOLO_REDE, 2);
    r.lanIP = N.sIPFIX_IP;
    r.lanMask = N.sIPFIX_MASK;
    r.lanGW = N.sIPFIX_GATEWAY;
    r.lanDNS1 = N.sIPFIX_DNS1;
    r.lanDNS2 = N.sIPFIX_DNS2;
    r.usuario = N.sSAT_PPPoE_USER;
    r.senha = N.sSAT_PPPoE_LOGIN;
    r.proxy = N.sSAT_REDE_PROXY;
    r.proxy_ip = N.sSAT_REDE_IP;
    r.proxy_porta = N.sSAT_REDE_PORTA;
    r.proxy_user = N.sSAT_REDE_USER;
    r.proxy_senha = N.sSAT_REDE_LOGIN;
}

void TDmNorvikSAT::PrepararImpressao()
{
    // Chooses between two ways of printing the CF-e, ESC/POS commands when sSAT_IMPRESSORA is 1
    // and the Fortes report for any other value, and hands the chosen one to the component.
    // imprimeExtrato later prints through whatever was set here.
    const DataSet &emp = N.CdsEmpresa;
    const bool temEmpresa = emp.Active() && !emp.IsEmpty();
    const QString site = QStringLiteral("Fone:") + (temEmpresa ? campo(emp, "TELEFONE").DisplayText() : QString())
                         + QStringLiteral(" - ") + (temEmpresa ? campo(emp, "SITE").DisplayText() : QString());
    QImage logo;
    const QString arqLogo = Paths::besideProgram(QStringLiteral("imagens\\Logo_Sat.jpg"));
    // The logo is optional: a missing file or an image that does not load leaves the flag false
    // and the receipt goes out without one.
    const bool temLogo = QFile::exists(arqLogo) && logo.load(arqLogo);
    TVURiSAT &sat = V.VURiSAT1;
    if (N.sSAT_IMPRESSORA == 1) {
        TVURiSATExtratoESCPOS &ext = V.VURiSATExtratoESCPOS1;
        TVURiPosPrinter &pos = V.VURiPosPrinter1;
        sat.setExtrato(&ext);
        ext.setPosPrinter(&pos);
        // The printer is deactivated before its model, code page and port are changed, so the new
        // settings are not applied to a port still open under the old ones.
        pos.Desativar();
        pos.setModelo(ordinal<TVURiPosPrinterModelo>(N.sSAT_POS_MODELO, 5));
        pos.PaginaDeCodigo = ordinal<TVURiPosPaginaCodigo>(N.sSAT_POS_PAGCODIGO, 6);
        // No device named yet (or the one a new installation names): the simulated printer's
        // file, created readable by its owner only before the first receipt goes in.
        QString porta = N.sSAT_POS_PORTA.trimmed();
        if (porta.isEmpty() || porta == ImpressoraSimulada::nomeRelativo()) {
            porta = ImpressoraSimulada::nomeRelativo();
            ImpressoraSimulada::prepara();
        }
        pos.setPorta(porta);
        pos.ColunasFonteNormal = N.sSAT_POS_COLUNAS;
        pos.LinhasEntreCupons = N.sSAT_POS_LINHAS;
        // Only the low byte goes to the printer's one-byte setting: 300 becomes 44, and values
        // from 0 to 255 pass unchanged.
        pos.EspacoEntreLinhas = quint8(N.sSAT_POS_ESPACO & 0xFF);
        ext.ImprimeQRCode = N.sSAT_QRCODE == S;
        ext.ImprimeEmUmaLinha = N.sSAT_IMPUMALINHA == S;
        ext.Site = site;
        if (temLogo)
            ext.setPictureLogo(logo);
    } else {
        TVURiSATExtratoFortes &ext = V.VURiSATExtratoFortes1;
        sat.setExtrato(&ext);
        ext.LarguraBobina = N.sSAT_IMP_LARGURA;
        ext.Margens.Topo = N.sSAT_IMP_TOPO;
        ext.Margens.Fundo = N.sSAT_IMP_FUNDO;
        ext.Margens.Esquerda = N.sSAT_IMP_ESQUERDA;
        ext.Margens.Direita = N.sSAT_IMP_DIREITA;
        ext.MostrarPreview = N.sSAT_IMP_PREVIEW == S;
        ext.ImprimeQRCode = N.sSAT_QRCODE == S;
        ext.Site = site;
        if (temLogo)
            ext.setPictureLogo(logo);
        if (!N.sSAT_IMP_NOME.isEmpty()) {
            // A printer name that is refused brings a message and nothing more: the report stays
            // assigned to the component with its margins and logo, and the opening of the screen
            // goes on.
            try {
                ext.setPrinterName(N.sSAT_IMP_NOME);
            } catch (const Exception &e) {
                ShowMessage(TextoOperador(e));
            }
        }
    }
}

// --- CF-e from an order ------------------------------------------------------------------------

bool TDmNorvikSAT::GerarSAT(int pID)
{
    // Builds the CF-e of the order in the component's only document. False without a message means
    // the order was not found; false after an error means the operator has already been told. On
    // success the order, its items and its payments stay loaded in the datasets.
    if (!N.Dados_Pedido(pID, 0))
        return false;
    TVURiSAT &sat = V.VURiSAT1;
    try {
        TCFe &cfe = sat.CFe();
        // The component reuses one document for each sale. Without clearing it, the items and
        // payments added below would join those of the previous CF-e.
        cfe.Clear();
        N.Dados_PedidoItens(pID);
        N.Dados_PedidoFP(pID, false);
        sat.InicializaCFe();
        cfe.IdentarXML = N.sSAT_FORMAT_XML == S;
        cfe.TamanhoIdentacao = 3;
        cfe.ide.numeroCaixa = StrToInt(caixa());

        const DataSet &ped = N.CdsPedidos;
        const QString doc = txt(ped, "CNPJCPF");
        // A blank document and the number 11111111111 both count as no identified customer; the
        // name and the delivery address are then not copied from the order in this branch.
        if (!doc.trimmed().isEmpty() && doc.trimmed() != QLatin1String("11111111111")) {
            cfe.Dest.CNPJCPF = doc;
            cfe.Dest.xNome = txt(ped, "CLIENTE");
            cfe.Entrega.xLgr = txt(ped, "END_ENTREGA");
            cfe.Entrega.nro = txt(ped, "NUM_END_ENTREGA");
            cfe.Entrega.xCpl = txt(ped, "COMPL_END_ENTREGA");
            cfe.Entrega.xBairro = txt(ped, "BAIRRO_END_ENTREGA");
            cfe.Entrega.xMun = txt(ped, "CID_END_ENTREGA");
            cfe.Entrega.UF = txt(ped, "UF_END_ENTREGA");
        } else if (txt(ped, "DAV") == S && !txt(ped, "CLIENTE").trimmed().isEmpty()) {
            // A DAV names its customer even without a document number.
            cfe.Dest.xNome = txt(ped, "CLIENTE").trimmed();
        } else {
            cfe.Dest.xNome = QStringLiteral("CONSUMIDOR");
        }

        // Decides for the whole order which family of tax codes the items get: CST under the
        // normal regime, CSOSN otherwise.
        const bool normal = sat.Config().emit_cRegTrib == RTRegimeNormal;
        DataSet &itens = N.CdsPedidoItens;
        DataSet &prod = DmProdutos->CdsProdutos;
        // Counts the live items only. gravaVendaEmitida relies on the same rule when it writes the
        // CF-e's ICMS back by position, so a change in which rows are skipped here has to be made
        // there too, or taxes land on the wrong items.
        int nItem = 0;
        for (itens.First(); !itens.Eof(); itens.Next()) {
            if (txt(itens, "CANCELADO") != N_)
                continue;
            const int idProduto = inteiro(itens, "IDPRODUTO");
            // The product row supplies the NCM, the unit and the fuel flag. A product that is gone
            // ends the whole CF-e, because an item left out would make the document differ from
            // the order.
            if (!DmProdutos->Dados_Produto(idProduto))
                throw Exception(QStringLiteral("Produto %1 do item %2 não encontrado.")
                                    .arg(idProduto)
                                    .arg(inteiro(itens, "NUM_ITEM")));
            TDetCollectionItem &d = cfe.Det.Add();
            // The device numbers items 1 to n: cancelled rows leave no gap.
            d.nItem = ++nItem;
            TProd &p = d.Prod;
            p.cProd = QString::number(idProduto);
            const QString ean = txt(itens, "EAN13").trimmed();
            // A code that is not a valid GTIN is left out instead of being sent: the item is still
            // identified by cProd.
            p.cEAN = GTINValido(ean) ? ean : QString();
            p.xProd = txt(itens, "DESCRICAO");
            p.NCM = txt(prod, "CODIGO_NCM");
            p.CFOP = txt(itens, "CFOP");
            p.uCom = txt(prod, "UNIDADE");
            p.indRegra = irTruncamento;
            // A fuel item goes out truncated with its three-decimal price, as the pump showed it.
            p.EhCombustivel = txt(prod, "COMBUSTIVEL").trimmed() == S;
            p.qCom = c4(num(itens, "QUANTIDADE"));
            // The unit price is assigned as a plain double, while the quantity and the amounts
            // around it pass through the four-decimal conversion.
            p.vUnCom = num(itens, "VALOR");
            p.vDesc = c4(num(itens, "DESCONTO"));
            p.vOutro = c4(num(itens, "ACRESCIMO"));
            p.vProd = c4(num(itens, "VALOR"));
            p.vItem = c4(num(itens, "VALOR_TOTAL"));

            TICMS &icms = d.Imposto.ICMS;
            icms.orig = oeNacional;
            // A Simples company's item may carry no CST at all.
            const QString situacao = txt(itens, "CST").trimmed().mid(1, 2);
            // The first character, the origin, was skipped above: "060" gives 60 and "000" gives
            // 0. An empty text gives -1, which none of the lists below contains, so no tax code is
            // derived from it and the item keeps the one Clear and Add left.
            const int n = situacao.isEmpty() ? -1 : StrToInt(situacao);
            if (normal) {
                static const int validos[] = {0, 10, 20, 30, 40, 41, 45, 50, 51, 60, 70, 80, 81, 90};
                for (int v : validos)
                    if (v == n) {
                        bool ok = false;
                        // The conversion takes the two-digit form, hence the padding: 0 is looked
                        // up as "00". When it is not recognised, the item's code is left alone.
                        const TpcnCSTIcms cst = StrToCSTIcms(ok, QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')));
                        if (ok)
                            icms.CST = cst;
                    }
            } else if (const QString csosn = txt(itens, "CSOSN").trimmed();
                       csosn == QLatin1String("102") || csosn == QLatin1String("300") || csosn == QLatin1String("400")
                       || csosn == QLatin1String("500") || csosn == QLatin1String("900")) {
                // The product's own CSOSN (a Simples company's product carries no CST).
                bool ok = false;
                const TpcnCSOSNIcms c = StrToCSOSNIcms(ok, csosn);
                if (ok)
                    icms.CSOSN = c;
            } else {
                // Reached when the item's own CSOSN is empty or not one of the five accepted
                // above: the code is then derived from the CST. For example 60 gives 500 and 20
                // gives 900, while -1 (no CST) matches no case and leaves the code unset.
                switch (n) {
                case 0: icms.CSOSN = csosn102; break;
                case 10: icms.CSOSN = csosn202; break;
                case 40: icms.CSOSN = csosn103; break;
                case 41: icms.CSOSN = csosn400; break;
                case 60: icms.CSOSN = csosn500; break;
                case 20: case 30: case 45: case 50: case 51: case 70: case 80: case 81: case 90:
                    icms.CSOSN = csosn900;
                    break;
                default: break;
                }
            }
            icms.pICMS = c4(num(itens, "ALIQ_ICMS"));
            icms.vICMS = c4(num(itens, "VALOR_ICMS"));

            // The item's own PIS/COFINS code, with zero values when it has none to pay; the
            // rates are kept as percentages and go to the CF-e as fractions.
            const QString cstPis = RetornaSomenteNumeros(txt(itens, "CST_PIS"));
            if (!cstPis.isEmpty()) {
                bool ok = false;
                const TpcnCstPis cst = StrToCstPis(ok, QStringLiteral("%1").arg(cstPis.toInt(), 2, 10, QLatin1Char('0')));
                if (ok)
                    d.Imposto.PIS.CST = cst;
                d.Imposto.PIS.vBC = c4(num(itens, "BASE_PIS"));
                d.Imposto.PIS.pPIS = c4(num(itens, "ALIQ_PIS") / 100.0);
                d.Imposto.PIS.vPIS = c4(num(itens, "VALOR_PIS"));
            }
            // Decided apart from PIS, as an item may carry one code and not the other. The same
            // scaling applies: 7.6 percent goes out as 0.076.
            const QString cstCofins = RetornaSomenteNumeros(txt(itens, "CST_COFINS"));
            if (!cstCofins.isEmpty()) {
                bool ok = false;
                const TpcnCstCofins cst =
                    StrToCstCofins(ok, QStringLiteral("%1").arg(cstCofins.toInt(), 2, 10, QLatin1Char('0')));
                if (ok)
                    d.Imposto.COFINS.CST = cst;
                d.Imposto.COFINS.vBC = c4(num(itens, "BASE_COFINS"));
                d.Imposto.COFINS.pCOFINS = c4(num(itens, "ALIQ_COFINS") / 100.0);
                d.Imposto.COFINS.vCOFINS = c4(num(itens, "VALOR_COFINS"));
            }
        }

        // The order's own discount and surcharge (the closing's) go on the subtotal.
        cfe.Total.DescAcrEntr.vDescSubtot = c4(num(ped, "DESCONTO"));
        // The items already carry their own discount and surcharge in vDesc and vOutro, so only
        // the amounts given on the order as a whole belong here.
        cfe.Total.DescAcrEntr.vAcresSubtot = c4(num(ped, "ACRESCIMO"));
        cfe.Total.vCFeLei12741 = c4(TDmNorvik::CargaTributariaTotal(ped));

        // The change is summed for the text at the end of the document; it is not taken off the
        // payments.
        double troco = 0;
        DataSet &fp = N.CdsPedidoFP;
        for (fp.First(); !fp.Eof(); fp.Next()) {
            // Types outside 0 to 6 add no payment to the CF-e. A null type reads as 0 and
            // therefore counts as cash.
            const int tipo = inteiro(fp, "TIPO_DOCUMENTO");
            if (tipo < 0 || tipo > 6)
                continue;
            TMPCollectionItem &mp = cfe.Pagto.Add();
            const double valor = num(fp, "VALOR");
            // Types 3, 4 and 5 have no case of their own and go out as store credit through the
            // default.
            switch (tipo) {
            case 0:
                mp.cMP = mpDinheiro;
                // What the customer handed over: the device works out the change from it.
                mp.vMP = c4(valor);
                // With a total of 47.50 paid with a 50.00 note, vMP is 50.00 and 2.50 is added to
                // the change. Sending 47.50 instead would make the device work out no change.
                troco += num(fp, "TROCO");
                break;
            case 1: mp.cMP = mpCheque; mp.vMP = c4(valor); break;
            case 2:
                // Only "CREDITO", in either case, makes a credit card; an empty type or any other
                // text is sent as debit.
                mp.cMP = txt(fp, "TIPO_TEF").trimmed().compare(QLatin1String("CREDITO"), Qt::CaseInsensitive) == 0
                             ? mpCartaodeCredito
                             : mpCartaodeDebito;
                mp.vMP = c4(valor);
                break;
            case 6: mp.cMP = mpOutros; mp.vMP = c4(valor); break;
            default: mp.cMP = mpCreditoLoja; mp.vMP = c4(valor); break;
            }
        }

        QString infCpl;
        if (troco > 0)
            infCpl = QStringLiteral("Valor do troco: R$") + FormatFloat(mascaraDec(), troco) + CRLF;
        infCpl += QStringLiteral("OPERADOR: ") + operador() + QStringLiteral(" - Caixa: ") + caixa() + CRLF;
        cfe.InfAdic.infCpl = infCpl;
        return true;
    } catch (const Exception &e) {
        // The reason is shown to the operator here, which is why EmiteVendaSAT returns without
        // adding a message when the CF-e could not be built.
        ShowMessage(TextoOperador(e));
        return false;
    }
}

void TDmNorvikSAT::Grava_DadosSAT(int pIDPedido, const QString &pChaveSat, int pCodigoSefaz, int pNumeroSessao)
{
    // Written with SQL and not through CdsPedidos, so an order already loaded keeps showing the
    // old key, code and session until it is read again.
    executa(QStringList{QStringLiteral("update pedido x set"), QStringLiteral("x.chave_nfe    = :pChaveSat,"),
                        QStringLiteral("x.codigosefaz  = :pCodigoSefaz,"), QStringLiteral("x.numerosessao = :pNumeroSessao"),
                        QStringLiteral("where x.id = :pID")}
                .join(QLatin1Char('\n')),
            {{QStringLiteral("pChaveSat"), pChaveSat},
             {QStringLiteral("pCodigoSefaz"), pCodigoSefaz},
             {QStringLiteral("pNumeroSessao"), pNumeroSessao},
             {QStringLiteral("pID"), pIDPedido}});
}

void TDmNorvikSAT::GravaArquivoXML(const QByteArray &Chave_nfe, const QByteArray &Arquivoxml)
{
    // For a sale, the text stored under the key is the device's whole answer line, not only the
    // XML. ImprimeExtratosDevidos depends on that: it parses the stored text as an answer before
    // taking the CF-e out of it.
    executa(QStringLiteral("execute procedure nfe_xml_iu(:Chave,\n:Usuario,\n:Arquivo)"),
            {{QStringLiteral("Chave"), QString::fromUtf8(Chave_nfe)},
             {QStringLiteral("Usuario"), operador()},
             {QStringLiteral("Arquivo"), QString::fromUtf8(Arquivoxml)}});
}

// Gives the value recorded in PEDIDO.MODELO for each document mode. "XX", for a mode other than 0
// to 2, marks a sale closed with a plain order receipt.
QString ModeloDoModo(int modo)
{
    switch (modo) {
    case 0: return QStringLiteral("2D");
    case 1: return QStringLiteral("65");
    case 2: return QStringLiteral("59");
    default: return QStringLiteral("XX");
    }
}

QString TextoUltimoDocumento(const QString &modelo, const QString &numero)
{
    const QString m = modelo.trimmed();
    const QString rotulo = m == QLatin1String("59")   ? QStringLiteral("Ultimo CF-e: ")
                           : m == QLatin1String("65") ? QStringLiteral("Ultimo NFC-e: ")
                           : m == QLatin1String("2D") ? QStringLiteral("Ultimo Cupom: ")
                           : m == QLatin1String("XX") ? QStringLiteral("Ultimo Pedido: ")
                                                      : QStringLiteral("Ultimo Documento: ");
    return rotulo + numero;
}

TUltimoDocumento UltimoDocumento(const QString &caixa, const QString &modelo)
{
    // Finds the confirmed order with the highest id for this register and company; an empty model
    // means any of the four. Cancelled sales are included and flagged. When nothing matches, the
    // result keeps its initial values.
    TUltimoDocumento d;
    consulta(QStringLiteral("select first 1 p.id, p.modelo, coalesce(p.chave_nfe, ''), coalesce(p.coo, 0), "
                            "coalesce(p.pedido_num, ''), coalesce(p.valor_total, 0), coalesce(p.cancelado, 'N') "
                            "from pedido p where p.caixa = cast(:pCaixa as varchar(100)) and p.idempresa = :pIDEmpresa "
                            "and p.confirmada = 'S' and p.modelo in ('59', '65', '2D', 'XX') "
                            "and (cast(:pModelo as varchar(2)) = '' or p.modelo = cast(:pModelo as varchar(2))) "
                            "order by p.id desc"),
             {{QStringLiteral("pCaixa"), caixa}, {QStringLiteral("pIDEmpresa"), gIDEmpresa},
              {QStringLiteral("pModelo"), modelo.trimmed()}},
             [&](FbStatement &st) {
                 d.IDPedido = st.value(0).toInt();
                 d.Modelo = st.value(1).toString().trimmed();
                 // The number shown depends on the model. A CF-e's is six digits of its key. An
                 // NFC-e's is nine digits read as an integer, so "000000123" shows as 123. A 2D
                 // coupon's is padded, 45 giving 000045, and the rest show the order number. A key
                 // without 44 digits falls back to the order's id, since fixed positions would
                 // then point at the wrong digits.
                 const QString chave = RetornaSomenteNumeros(st.value(2).toString());
                 if (d.Modelo == QLatin1String("59"))
                     d.Numero = chave.size() == 44 ? chave.mid(31, 6) : QString::number(d.IDPedido);
                 else if (d.Modelo == QLatin1String("65"))
                     d.Numero = chave.size() == 44 ? QString::number(chave.mid(25, 9).toInt()) : QString::number(d.IDPedido);
                 else if (d.Modelo == QLatin1String("2D"))
                     d.Numero = PreencheZerosEsquerda(QString::number(st.value(3).toInt()), 6);
                 else
                     d.Numero = st.value(4).toString().trimmed();
                 d.Valor = st.value(5).toDouble();
                 d.Cancelado = st.value(6).toString().trimmed() != N_;
             });
    return d;
}

int TDmNorvikSAT::RetornaUltimaVenda()
{
    // max() returns one row even when no order matches, with a null in it, so the null is turned
    // into 0 here. Only confirmed CF-e sales with a key count.
    int id = 0;
    consulta(QStringLiteral("select max(p.id) as id from pedido p where p.caixa = cast(:pCaixa as varchar(100)) "
                            "and p.idempresa = :pIDEmpresa and p.modelo = '59' and p.confirmada = 'S' "
                            "and coalesce(p.chave_nfe, '') <> ''"),
             {{QStringLiteral("pCaixa"), caixa()}, {QStringLiteral("pIDEmpresa"), gIDEmpresa}},
             [&](FbStatement &st) { id = st.value(0).isNull() ? 0 : st.value(0).toInt(); });
    return id;
}

void TDmNorvikSAT::AjustarMD5Pedido(int IDPedido, bool itensLidos)
{
    // The flag must be up for the saves below and come down on both ways out, which is why the
    // catch resets it and raises again. Left up, later saves of other orders would still run as
    // stamp updates.
    N.xAtMD5 = true;
    try {
        // Only the stamp is set: the sums of the items play no part.
        if (!(itensLidos ? N.RelePedido(IDPedido) : N.Dados_Pedido(IDPedido, 0)))
            throw Exception(QStringLiteral("Pedido %1 não encontrado.").arg(IDPedido));
        // No field is assigned between Edit and the save: the save alone is what renews the
        // order's stamp while the flag is up. The items below follow the same pattern.
        N.CdsPedidos.Edit();
        if (!GravaDataSet(N.CdsPedidos))
            throw Exception(QStringLiteral("Não foi possível gravar o registro do pedido %1.").arg(IDPedido));
        DataSet &itens = N.CdsPedidoItens;
        // Items already in memory are used only when the caller says so and they prove usable:
        // open, not being edited, without unsaved changes, and of this order. The comma expression
        // moves to the first row before its order number is read; an empty set is accepted.
        const bool lidos = itensLidos && itens.Active() && !editando(itens) && itens.ChangeCount() == 0
                           && (itens.IsEmpty() || (itens.First(), inteiro(itens, "IDPEDIDO") == IDPedido));
        if (!lidos)
            N.Dados_PedidoItens(IDPedido);
        for (itens.First(); !itens.Eof(); itens.Next()) {
            // A row whose stamp already matches would be saved unchanged: nothing to write.
            if (txt(itens, "MD5REGISTRO") == GeraMD5Registro(itens))
                continue;
            itens.Edit();
            if (!GravaDataSet(N.CdsPedidoItens))
                throw Exception(QStringLiteral("Não foi possível gravar o registro do item %1 do pedido %2.")
                                    .arg(inteiro(itens, "NUM_ITEM"))
                                    .arg(IDPedido));
        }
    } catch (...) {
        N.xAtMD5 = false;
        throw;
    }
    N.xAtMD5 = false;
}

// --- recording ---------------------------------------------------------------------------------

bool TDmNorvikSAT::GravaVendaEmitida(int pIDPedido, const TDocumentoEmitido &doc, QString &erro, QStringList *avisos,
                                     bool *conflito)
{
    // Runs the whole recording as one transaction and reports failure by returning false with the
    // reason in erro. Either everything of the sale is kept or nothing is, so a caller can try
    // again later with the same document.
    if (conflito)
        *conflito = false;
    // Collected apart from the caller's list and handed over only after success. The list is
    // emptied at the start of each try, otherwise a repeated transaction would tell the same
    // warning twice.
    QStringList meus;
    // The datasets show what the database kept.
    const auto desfaz = [&] {
        // A failed try can leave a row open in edit. It is cancelled before the datasets are read
        // again, so the next try or the screen does not start from values that were never
        // committed.
        for (ClientDataSet *ds : {&N.CdsPedidos, &N.CdsPedidoItens, &N.CdsPedidoFP})
            if (editando(*ds))
                ds->Cancel();
    };
    try {
        // Tried whole again, with fresh reads, when another counter wrote the same rows.
        RepeteTransacao(
            [&](FbTransaction &) {
                meus.clear();
                gravaVendaEmitida(pIDPedido, doc, meus);
            },
            desfaz);
    } catch (const Exception &e) {
        // Three kinds of failure end here: EAbort, raised after a step that already showed its own
        // message; a database error, which gets a text for the operator and the server's text in
        // the log; and any other error with its own message.
        const auto *db = dynamic_cast<const EDatabaseError *>(&e);
        if (dynamic_cast<const EAbort *>(&e))
            erro = QStringLiteral("a gravação foi recusada (veja a mensagem anterior)");
        else if (db)
            erro = MensagemBancoOperador(*db);
        else
            erro = e.Message();
        if (db)
            qWarning("Gravação da venda do pedido %d: %s", pIDPedido, qPrintable(TextoServidor(*db)));
        // Lets the caller tell rows held by another counter from a database that is away, two
        // situations that call for different instructions to the operator.
        if (conflito && db && db->Conflito())
            *conflito = true;
        desfaz();
        // Reads the order back so that the screen shows the committed state. An error here is
        // swallowed, because the failure that matters is already in erro.
        try {
            N.Dados_Pedido(pIDPedido, 0);
            N.Dados_PedidoItens(pIDPedido);
            N.Dados_PedidoFP(pIDPedido, false);
        } catch (const Exception &) {
            // The database is still away: the screen keeps what it showed.
        }
        return false;
    }
    if (avisos)
        *avisos << meus;
    return true;
}

void TDmNorvikSAT::gravaVendaEmitida(int pIDPedido, const TDocumentoEmitido &doc, QStringList &meus)
{
    // The body of the recording; it must run inside the transaction opened by GravaVendaEmitida,
    // since each throw below counts on the whole being rolled back. An order found confirmed
    // returns normally, so recording the same sale again reports success without moving stock or
    // cash a second time.
    if (!N.Dados_Pedido(pIDPedido, 0))
        throw Exception(QStringLiteral("Pedido %1 não encontrado.").arg(pIDPedido));
    // Recorded once: an order already confirmed is left as it is.
    if (txt(N.CdsPedidos, "CONFIRMADA") == S)
        return;
    bool dadosSAT = false;
    // With a key, the document already exists and is recorded without a stock check, because its
    // stock was settled before it was sent. Without one, the sale can still be refused, so the
    // check is made in the last branch.
    if (!doc.Chave.isEmpty()) {
        // One CF-e belongs to one order.
        int outro = 0;
        consulta(QStringLiteral("select first 1 p.id from pedido p where p.chave_nfe = :pChave and p.id <> :pID"),
                 {{QStringLiteral("pChave"), doc.Chave}, {QStringLiteral("pID"), pIDPedido}},
                 [&](FbStatement &st) { outro = st.value(0).toInt(); });
        if (outro)
            throw Exception((doc.NFCe ? QStringLiteral("A NFC-e %1 já está gravada no pedido %2 e não pertence ao pedido %3.")
                                      : QStringLiteral("O CF-e %1 já está gravado no pedido %2 e não pertence ao pedido %3."))
                                .arg(doc.Chave)
                                .arg(outro)
                                .arg(pIDPedido));
        if (doc.NFCe) {
            GravaTracoNFCe(pIDPedido, doc);
            // What the trace wrote; the items were summed just above in this transaction.
            N.RelePedido(pIDPedido);
        } else {
            // The CF-e's key, answer code and session go with the confirmation's write below.
            dadosSAT = true;
            // Stores the answer in the same transaction as the confirmation: a confirmed CF-e then
            // always has its text in the database, and its receipt can be printed later without
            // the files on disk.
            GravaArquivoXML(doc.Chave.toUtf8(), doc.RespostaSAT.toUtf8());
        }
    } else if (gEstoqueNegativo == N_) {
        // No document exists yet: the stock is checked under lock before anything is written.
        QString falta;
        if (!EstoqueDisponivelPedido(pIDPedido, falta))
            throw Exception(falta);
    }
    DataSet &ped = N.CdsPedidos;
    ped.Edit();
    if (dadosSAT) {
        define(ped, "CHAVE_NFE", doc.Chave);
        define(ped, "CODIGOSEFAZ", doc.CodigoSefaz);
        define(ped, "NUMEROSESSAO", doc.NumeroSessao);
    }
    // Set in the same write as the key. Pending orders are searched with CONFIRMADA = 'N', so this
    // is also what takes the sale off the pending list.
    define(ped, "CONFIRMADA", S);
    if (txt(ped, "ABASTECIMENTO") == S)
        define(ped, "STATUS_ABASTEC", 4);
    if (!GravaDataSet(N.CdsPedidos))
        throw EAbort();
    // The document's model, after the order's rules (they set the classification's).
    executa(QStringLiteral("update pedido x set x.modelo = :pModelo where x.id = :pID"),
            {{QStringLiteral("pModelo"), doc.Modelo}, {QStringLiteral("pID"), pIDPedido}});
    if (dadosSAT && doc.PisCofinsDoCFe)
        executa(QStringLiteral("update pedido x set x.valor_pis = :pPis, x.valor_cofins = :pCofins where x.id = :pID"),
                {{QStringLiteral("pPis"), doc.VPis}, {QStringLiteral("pCofins"), doc.VCofins}, {QStringLiteral("pID"), pIDPedido}});
    // The device rounds each item's ICMS where the order cut it: the order keeps the CF-e's. Item
    // n of the CF-e is the order's n-th live item by its number.
    if (dadosSAT && doc.IcmsDoCFe) {
        // Items are matched by position. If items 1 and 3 are live and 2 is cancelled, index 0 of
        // the list asks for row 1 and updates item 1, and index 1 asks for row 2 and updates item
        // 3.
        for (int n = 0; n < doc.VIcmsItens.size(); ++n)
            executa(QStringLiteral("update pedido_itens i set i.valor_icms = :pIcms where i.id = (select r.id from "
                                   "(select x.id, row_number() over (order by x.num_item, x.id) as n from pedido_itens x "
                                   "where x.idpedido = :pID and coalesce(x.cancelado, 'N') = 'N') r where r.n = :pN)"),
                    {{QStringLiteral("pIcms"), doc.VIcmsItens.at(n)}, {QStringLiteral("pID"), pIDPedido},
                     {QStringLiteral("pN"), n + 1}});
        executa(QStringLiteral("update pedido x set x.valor_icms = :pIcms where x.id = :pID"),
                {{QStringLiteral("pIcms"), doc.VIcms}, {QStringLiteral("pID"), pIDPedido}});
    }
    if (inteiro(ped, "ID_MESA") > 0 && !AlteraStatusMesa(inteiro(ped, "ID_MESA"), 3))
        throw Exception(QStringLiteral("Mesa do pedido não encontrada."));

    // Stock of the items, when the classification moves it.
    const int idClassificacao = inteiro(ped, "ID_CLASSIFICACAO");
    const int idCliente = inteiro(ped, "IDCLIENTE");
    const QString cliente = txt(ped, "CLIENTE");
    const QString docCliente = txt(ped, "CNPJCPF");
    const QDateTime dataPedido = campo(ped, "DATA_PEDIDO").AsDateTime();
    // The items are read again because the updates above may have changed their ICMS. Stock moves
    // only when the order's classification is found and says so; otherwise the sale is recorded
    // without moving any. A refused movement ends the whole recording.
    N.Dados_PedidoItens(pIDPedido);
    if (N.Dados_PedidoClassificacao(0, idClassificacao, false) && txt(N.CdsPedidoClass, "BAIXAR_ESTOQUE") == S
        && !N.Movimenta_Estoque(0, N.CdsPedidoItens))
        throw EAbort();

    // Receivables and the cash movement of each payment.
    N.Dados_FormaPagto();
    N.Dados_PedidoFP(pIDPedido, false);
    // The cash to post to is looked up once, at the first payment that needs it. caixaLido
    // remembers that the search was made even when it found nothing, so the warning about a
    // missing cash appears once and not per payment.
    std::optional<std::pair<int, int>> caixaAberto; // id, idfunc
    bool caixaLido = false;
    DataSet &fp = N.CdsPedidoFP;
    for (fp.First(); !fp.Eof(); fp.Next()) {
        if (!N.CdsFormaPag.Locate(QStringLiteral("ID"), inteiro(fp, "ID_FORMAPAG_CUPOM")))
            continue;
        // Payments whose form is no longer registered were skipped just above: they create neither
        // a receivable nor a cash movement.
        const double valor = num(fp, "VALOR");
        if (txt(N.CdsFormaPag, "GERAR_CONTA") == S
            && !N.Gerar_Contas(0, pIDPedido, 0, idCliente, inteiro(N.CdsFormaPag, "QUANT_PAGTOS"),
                               txt(N.CdsFormaPag, "FORMA_PAGTO"), cliente, docCliente, dataPedido, valor))
            throw EAbort();
        if (txt(N.CdsFormaPag, "MOVIMENO_CAIXA") != S)
            continue;
        if (!caixaLido) {
            caixaLido = true;
            // The cash that took the money, also when the document comes later (a re-send).
            if (const auto proprio = CaixaDiario(LibrarySql::conexao()).CaixaDoPedido(pIDPedido)) {
                // The order's own cash wins even when it has been closed since; the movement still
                // goes there, and a warning names it so that the closing can be checked.
                caixaAberto = std::make_pair(proprio->ID, proprio->IDFUNC);
                if (proprio->Fechado)
                    meus << QStringLiteral("O movimento do cupom %1 foi lançado no caixa %2 do pedido, já fechado.")
                                .arg(doc.Numero)
                                .arg(proprio->ID);
            } else {
                // Without a cash of its own, the order goes to the newest one open for this
                // register and company.
                consulta(QStringLiteral("select first 1 c.id, c.idfunc from caixa c where c.fechado = 'N' "
                                        "and c.caixa = cast(:pCaixa as varchar(100)) and c.idempresa = :pIDEmpresa "
                                        "order by c.id desc"),
                         {{QStringLiteral("pCaixa"), caixa()}, {QStringLiteral("pIDEmpresa"), gIDEmpresa}},
                         [&](FbStatement &st) {
                             caixaAberto = std::make_pair(st.value(0).toInt(), st.value(1).toInt());
                         });
            }
            if (!caixaAberto)
                meus << QStringLiteral("Não há caixa aberto no caixa %1: o movimento do cupom %2 não foi lançado.")
                            .arg(caixa(), doc.Numero);
        }
        // The sale is still recorded when no cash is open: the customer has the document, so only
        // the movement is missing and the warning tells it.
        if (!caixaAberto)
            continue;
        // Posted net of change: 50.00 handed over with 2.50 of change enters as 47.50. The date
        // goes in with midnight as its time, and the person is the one who opened the cash, not
        // the operator of the sale.
        executa(QStringLiteral("insert into caixa_mov (id, id_caixa, data_mov, historico, origem, dc, valor, "
                               "idfunc, idpedido) values (:pID, :pIDCaixa, :pData, :pHistorico, 'MOVIMENTO', "
                               "'C', :pValor, :pIDFunc, :pIDPedido)"),
                {{QStringLiteral("pID"), GeraIDTabela(QStringLiteral("CAIXA_MOV"))},
                 {QStringLiteral("pIDCaixa"), caixaAberto->first},
                 {QStringLiteral("pData"), QDateTime(DataAtual(), QTime(0, 0))},
                 {QStringLiteral("pHistorico"), kHistoricoCupom + doc.Numero},
                 {QStringLiteral("pValor"), arredonda2(valor - num(fp, "TROCO"))},
                 {QStringLiteral("pIDFunc"), caixaAberto->second},
                 {QStringLiteral("pIDPedido"), pIDPedido}});
    }
    // A second pass over the payments, independent of the one above: forms that were skipped there
    // are registered here too, again net of change.
    if (doc.RegistroA2)
        for (fp.First(); !fp.Eof(); fp.Next())
            if (!GravaRegistroA2(DataAtual(), txt(fp, "DESCRICAO"), doc.TipoRegistroA2,
                                 arredonda2(num(fp, "VALOR") - num(fp, "TROCO")), true))
                throw EAbort();

    // The receipt is owed from the same commit on: a crash before it prints leaves it to the
    // next start, never lost silently.
    if (doc.Modelo == QLatin1String("59") || doc.Modelo == QLatin1String("XX") || doc.Modelo == QLatin1String("65"))
        executa(QStringLiteral("update or insert into extrato_pendente (idpedido, caixa, idempresa, modelo, numero, "
                               "data_registro) values (:pID, :pCaixa, :pIDEmpresa, :pModelo, :pNumero, "
                               "current_timestamp) matching (idpedido)"),
                {{QStringLiteral("pID"), pIDPedido},
                 {QStringLiteral("pCaixa"), caixa()},
                 {QStringLiteral("pIDEmpresa"), gIDEmpresa},
                 {QStringLiteral("pModelo"), doc.Modelo},
                 {QStringLiteral("pNumero"), doc.Numero.left(10)}});

    // The items were read above in this transaction and nothing wrote them since.
    AjustarMD5Pedido(pIDPedido, true);
}

// Takes the next device session from the generator and folds it into six digits: 1 gives 1, 999999
// gives 999999 and 1000000 starts again at 1. A generator is not undone by a rollback, so a failed
// reservation leaves a gap in the numbers and not a repeated one. Because the count does fold,
// outraVendaNaSessao checks a session's sale before it is accepted.
int ProximaSessaoSAT()
{
    qint64 v = 0;
    const QString sql = QStringLiteral("select gen_id(sessao_sat_id, 1) from rdb$database");
    try {
        consulta(sql, {}, [&](FbStatement &st) { v = st.value(0).toLongLong(); });
    } catch (const EDatabaseError &e) {
        // A conflict or a lost connection says nothing about the generator, so it goes up to the
        // caller, whose transaction may be repeated. Any other database error is taken as a
        // missing generator.
        if (e.Conflito() || ConexaoPerdida(e))
            throw;
        // A database made before the generator existed gets it now (DDL in its own transaction).
        FbConnection c;
        // A second connection with the same credentials, so that creating the generator commits by
        // itself and does not touch the transaction the caller has in progress.
        const FbConnection &atual = LibrarySql::conexao();
        c.Database = atual.Database;
        c.UserName = atual.UserName;
        c.Password = atual.Password;
        c.RoleName = atual.RoleName;
        c.Open();
        try {
            c.ExecuteDirect(QStringLiteral("create sequence sessao_sat_id"));
        } catch (const EDatabaseError &) {
            // Another counter made it first.
        }
        c.Close();
        // Asked once more after the creation. If it fails again the error goes up, so an order is
        // not sent without a session number.
        consulta(sql, {}, [&](FbStatement &st) { v = st.value(0).toLongLong(); });
    }
    // Six digits, 1 to 999999.
    return int((v - 1) % 999999) + 1;
}

// A null session releases the order: it stops being pending and can be closed or cancelled again.
// Do not call it while this counter's own transaction holds the order's row, since the separate
// transaction would run into that lock. In EmiteVendaSAT the reservation has been committed by the
// time this runs.
void TDmNorvikSAT::gravaSessao(int idPedido, const QVariant &sessao)
{
    // Its own commit, whatever transaction is in progress: it must be there before the call.
    FbConnection &c = LibrarySql::conexao();
    FbTransaction tr(c);
    tr.Start(false, false);
    FbStatementLease stLease = c.statement(tr, QStringLiteral("update pedido x set x.numerosessao = :pSessao where x.id = :pID"));
    FbStatement &st = *stLease;
    st.setParam(QStringLiteral("pSessao"), sessao);
    st.setParam(QStringLiteral("pID"), idPedido);
    st.Execute(tr);
    tr.Commit();
}

// Prints the CF-e that is in the component at the moment, so the caller must have loaded the right
// one. The order of the steps matters: the start is committed, then the paper, then the debt is
// cleared. False leaves the reason in r.Mensagens and the receipt still owed.
bool TDmNorvikSAT::imprimeExtrato(TResultadoVenda &r, const QString &aviso)
{
    QString erro;
    if (!ImpressaoIniciada(r.IDPedido, erro)) {
        r.Mensagens << QStringLiteral("O extrato do CF-e %1 não foi impresso agora (%2): ele será impresso na próxima "
                                      "verificação de pendentes.")
                           .arg(r.Numero, erro);
        return false;
    }
    // Null when the component has no printing class of this kind; the receipt then prints without
    // the notice.
    TVURiSATExtratoClass *ext = dynamic_cast<TVURiSATExtratoClass *>(V.VURiSAT1.Extrato());
    if (ext)
        ext->Aviso = aviso;
    try {
        if (N.sSAT_EXT_RESUMIDO == S)
            V.VURiSAT1.ImprimirExtratoResumido();
        else
            V.VURiSAT1.ImprimirExtrato();
    } catch (const Exception &e) {
        // The notice is cleared after a failure as well as after a success. The printing object is
        // shared, and the next customer's receipt would otherwise carry the reprint text.
        if (ext)
            ext->Aviso.clear();
        ImpressaoFalhou(r.IDPedido);
        r.Mensagens << TextoOperador(e);
        return false;
    }
    if (ext)
        ext->Aviso.clear();
    ExtratoImpresso(r.IDPedido);
    return true;
}

// The plain order receipt follows the same three steps as the CF-e's: start committed, print, debt
// cleared or start withdrawn. On a refused start, erro comes back as a full sentence for the
// operator.
bool TDmNorvikSAT::ImprimeComprovanteDevido(int idPedido, QString &erro, const QString &aviso)
{
    if (!ImpressaoIniciada(idPedido, erro)) {
        erro = QStringLiteral("O comprovante do pedido %1 não foi impresso agora (%2): ele será impresso na próxima "
                              "verificação de pendentes.")
                   .arg(idPedido)
                   .arg(erro);
        return false;
    }
    // Passed through a member because ComprovanteNFrente builds the text two calls below and reads
    // it there; it is emptied right after so that it does not reach another order's receipt.
    AvisoComprovante = aviso;
    const bool ok = ImprimirComprovanteNFrente(idPedido, erro);
    AvisoComprovante.clear();
    if (ok)
        ExtratoImpresso(idPedido);
    else
        ImpressaoFalhou(idPedido);
    return ok;
}

namespace {
// Printed, and their debt not cleared (the database refused): cleared at the next check of this
// run without a second print.
QSet<int> &impressosSemBaixa()
{
    // Lives as long as the program. After a restart the set is empty, and a row whose deletion had
    // failed is found with its start marked, so that receipt is printed again with the reprint
    // notice.
    static QSet<int> s;
    return s;
}
} // namespace

// A false return has to stop the print. Paper that came out without the mark could come out a
// second time later with nothing telling that it is a repetition. An id of 0 or less stands for a
// print without an order, which has no debt to mark.
bool TDmNorvikSAT::ImpressaoIniciada(int idPedido, QString &erro)
{
    if (idPedido <= 0)
        return true;
    // Committed before the paper: a row found marked was maybe printed, never an unmarked one.
    try {
        // An order without a row in the table updates nothing and still returns true: there is
        // simply no debt to follow.
        executa(QStringLiteral("update extrato_pendente e set e.impressao = current_timestamp where e.idpedido = :pID"),
                {{QStringLiteral("pID"), idPedido}});
    } catch (const EDatabaseError &e) {
        Log::aviso(QStringLiteral("Extrato"),
                   QStringLiteral("Início da impressão do pedido %1 não gravado: %2").arg(idPedido).arg(e.Message()));
        erro = MensagemBancoOperador(e);
        return false;
    } catch (const Exception &e) {
        Log::aviso(QStringLiteral("Extrato"),
                   QStringLiteral("Início da impressão do pedido %1 não gravado: %2").arg(idPedido).arg(e.Message()));
        erro = TextoOperador(e);
        return false;
    }
    return true;
}

// Undoes the mark of ImpressaoIniciada. If the database refuses, the failure is only logged; the
// row stays marked and the next print carries the reprint notice although no paper came out, which
// errs on the cautious side.
void TDmNorvikSAT::ImpressaoFalhou(int idPedido)
{
    if (idPedido <= 0)
        return;
    // The print refused: nothing reached the paper, the next one is a first print.
    try {
        executa(QStringLiteral("update extrato_pendente e set e.impressao = null where e.idpedido = :pID"),
                {{QStringLiteral("pID"), idPedido}});
    } catch (const Exception &e) {
        Log::aviso(QStringLiteral("Extrato"),
                   QStringLiteral("Falha da impressão do pedido %1 não gravada: %2").arg(idPedido).arg(e.Message()));
    }
}

// Ends the debt by deleting its row. It raises nothing, since the paper is already out: a refused
// deletion is logged and the order is remembered in memory, and BaixaImpressos repeats the
// deletion before the next listing.
void TDmNorvikSAT::ExtratoImpresso(int idPedido)
{
    if (idPedido <= 0)
        return;
    try {
        executa(QStringLiteral("delete from extrato_pendente e where e.idpedido = :pID"),
                {{QStringLiteral("pID"), idPedido}});
        impressosSemBaixa().remove(idPedido);
    } catch (const Exception &e) {
        impressosSemBaixa().insert(idPedido);
        Log::aviso(QStringLiteral("Extrato"),
                   QStringLiteral("O extrato do pedido %1 foi impresso e continua marcado como devido: %2")
                       .arg(idPedido)
                       .arg(e.Message()));
    }
}

void TDmNorvikSAT::BaixaImpressos()
{
    // values() gives a copy to walk: ExtratoImpresso removes ids from the set, or inserts them
    // again, while this loop runs.
    for (const int id : impressosSemBaixa().values())
        ExtratoImpresso(id);
}

void TDmNorvikSAT::GaranteExtratosDevidos()
{
    // One query of the system tables tells whether the table exists and whether it has the print
    // mark. It is created whole, or only the column is added to a table that lacks it; with both
    // present nothing is changed. This has to run before the first sale is recorded, because the
    // recording writes to the table. The number column holds ten characters, and the recording
    // cuts to that length.
    int existe = 0, coluna = 0;
    consulta(QStringLiteral("select (select count(*) from rdb$relations r where r.rdb$relation_name = 'EXTRATO_PENDENTE'), "
                            "(select count(*) from rdb$relation_fields f where f.rdb$relation_name = 'EXTRATO_PENDENTE' "
                            "and f.rdb$field_name = 'IMPRESSAO') from rdb$database"),
             {}, [&](FbStatement &st) {
                 existe = st.value(0).toInt();
                 coluna = st.value(1).toInt();
             });
    if (existe == 0)
        LibrarySql::conexao().ExecuteDirect(QStringLiteral(
            "create table extrato_pendente (idpedido integer not null primary key, caixa varchar(3), "
            "idempresa integer not null, modelo varchar(2), numero varchar(10), data_registro timestamp, "
            "impressao timestamp)"));
    else if (coluna == 0)
        LibrarySql::conexao().ExecuteDirect(QStringLiteral("alter table extrato_pendente add impressao timestamp"));
}

QList<TExtratoDevido> TDmNorvikSAT::ExtratosDevidos(bool nfce)
{
    // Deletions that failed earlier are tried again first, so a receipt already on paper is not
    // listed as owed and printed twice.
    BaixaImpressos();
    QList<TExtratoDevido> devidos;
    // The left join keeps debts whose order no longer exists. Their cancelled flag defaults to
    // 'S', so they are dropped below together with those of cancelled sales. Model 65 is listed
    // apart from the others, as the NFC-e is printed by its own road.
    consulta(QStringLiteral("select e.idpedido, e.modelo, e.numero, coalesce(p.cancelado, 'S'), "
                            "coalesce(p.chave_nfe, ''), iif(e.impressao is null, 0, 1) from extrato_pendente e "
                            "left join pedido p on p.id = e.idpedido "
                            "where e.caixa = cast(:pCaixa as varchar(3)) and e.idempresa = :pIDEmpresa "
                            "and iif(e.modelo = '65', 1, 0) = :pNFCe order by e.idpedido"),
             {{QStringLiteral("pCaixa"), caixa()}, {QStringLiteral("pIDEmpresa"), gIDEmpresa},
              {QStringLiteral("pNFCe"), nfce ? 1 : 0}},
             [&](FbStatement &st) {
                 devidos.append({st.value(0).toInt(), st.value(1).toString().trimmed(),
                                 st.value(2).toString().trimmed(), st.value(3).toString() != N_,
                                 st.value(4).toString().trimmed(), st.value(5).toInt() != 0});
             });
    // Sorted out after the query has been read to its end: dropping a debt deletes from the same
    // table the query walks.
    QList<TExtratoDevido> vivos;
    for (const TExtratoDevido &d : devidos) {
        // A sale cancelled since owes no receipt of its own.
        if (d.Cancelado)
            ExtratoImpresso(d.IDPedido);
        else
            vivos << d;
    }
    return vivos;
}

// Words the three outcomes for the operator: not printed and still owed, printed again after a
// start that was never closed, and printed for the first time. The text in oque opens the
// sentence, so it must name the document with its article.
QString TDmNorvikSAT::MensagemExtratoDevido(const QString &oque, const TExtratoDevido &d, bool impresso,
                                            const QString &erro)
{
    if (!impresso)
        return oque
               + QStringLiteral(" não tinha sido impresso e ainda não pôde ser impresso (%1). Ele será impresso na "
                                "próxima verificação de pendentes.")
                     .arg(erro.isEmpty() ? QStringLiteral("impressora sem resposta") : erro);
    if (d.ImpressaoIniciada)
        return oque
               + QStringLiteral(" pode já ter sido impresso (o programa parou durante a impressão): foi impresso de "
                                "novo, com a indicação \"%1\".")
                     .arg(kAvisoReimpressao);
    return oque + QStringLiteral(" não tinha sido impresso: foi impresso agora.");
}

QList<TResultadoVenda> TDmNorvikSAT::ImprimeExtratosDevidos()
{
    // Prints what this register still owes, except NFC-e, and returns one result per receipt. A
    // failure stays in its own result and the next receipt is tried all the same.
    QList<TResultadoVenda> resultados;
    for (const TExtratoDevido &d : ExtratosDevidos(false)) {
        TResultadoVenda r;
        r.IDPedido = d.IDPedido;
        r.Numero = d.Numero;
        r.Chave = d.Chave;
        const bool cfe = d.Modelo == QLatin1String("59");
        // The reprint notice goes only on receipts whose printing had begun before; one that never
        // started is an ordinary first copy.
        const QString aviso = d.ImpressaoIniciada ? kAvisoReimpressao : QString();
        bool impresso = false;
        QString erro;
        if (cfe) {
            // The CF-e is taken from the answer kept in the database with the sale, so it can be
            // printed even when the SAT folders were emptied.
            const QString linha = RespostaGuardada(d.Chave);
            TVURiSATResposta resp;
            resp.setRetornoStr(linha);
            TCFe lido;
            QByteArray xml;
            if (linha.isEmpty() || !cfeDaResposta(resp, lido, erro, &xml)) {
                // An empty erro means there was no stored text at all, since the parsing is then
                // not even tried; otherwise the parser's own reason is kept.
                erro = erro.isEmpty() ? QStringLiteral("o CF-e não está guardado no banco de dados") : erro;
            } else {
                try {
                    // imprimeExtrato prints the component's document, so the stored one has to be
                    // loaded first. This replaces whatever CF-e the component held before.
                    V.VURiSAT1.CFe().SetXMLString(xml);
                    impresso = imprimeExtrato(r, aviso);
                    // The reason is moved out of the result's messages and into the sentence built
                    // below, so that the operator does not read it twice.
                    if (!impresso && !r.Mensagens.isEmpty())
                        erro = r.Mensagens.takeLast();
                } catch (const Exception &e) {
                    erro = TextoOperador(e);
                }
            }
        } else {
            impresso = ImprimeComprovanteDevido(d.IDPedido, erro, TrocaCaracteresEspeciais(aviso));
        }
        const QString oque = cfe ? QStringLiteral("O extrato do CF-e %1 (pedido %2)").arg(d.Numero).arg(d.IDPedido)
                                 : QStringLiteral("O comprovante do pedido %1 (comprovante %2)").arg(d.IDPedido).arg(d.Numero);
        r.Mensagens << MensagemExtratoDevido(oque, d, impresso, erro);
        resultados.append(r);
    }
    return resultados;
}

// Records an order from an authorised answer. The return code is copied but not tested, so callers
// must have seen 6000 before. lido is the document when the component has already read it; null
// makes this method parse it from the line. False always comes with r.Pendente set and a message.
bool TDmNorvikSAT::gravaAutorizada(int idPedido, const QString &respostaLinha, TResultadoVenda &r,
                                   const TCFe *lido)
{
    TVURiSATResposta resp;
    resp.setRetornoStr(respostaLinha);
    TCFe proprio;
    // Bound to proprio before it is filled; the parsing a few lines below writes into that same
    // object, so cfe then shows the document that was read.
    const TCFe &cfe = lido ? *lido : proprio;
    QString erro;
    r.CodigoRetorno = resp.codigoDeRetorno;
    r.MensagemRetorno = resp.mensagemRetorno;
    r.MensagemSEFAZ = resp.mensagemSEFAZ;
    if (!lido && !cfeDaResposta(resp, proprio, erro)) {
        r.Pendente = true;
        r.Mensagens << QStringLiteral("Resposta do SAT do pedido %1 ilegível (%2): a venda continua pendente.")
                           .arg(idPedido)
                           .arg(erro);
        return false;
    }
    // The number is cut from fixed positions of the key and the sale is stored under it, so
    // anything but 44 digits is not recorded. The order keeps its session and stays pending.
    static const QRegularExpression chave44(QStringLiteral("^[0-9]{44}$"));
    if (!chave44.match(cfe.infCFe.ID).hasMatch()) {
        r.Pendente = true;
        r.Mensagens << QStringLiteral("A resposta do SAT do pedido %1 traz uma chave que não tem 44 dígitos: a venda "
                                      "continua pendente e a resposta foi guardada.")
                           .arg(idPedido);
        return false;
    }
    // Set before the recording: if the database then refuses, the result reads as issued, pending
    // and not recorded, which is exactly the state of the sale.
    r.Emitido = true;
    r.Chave = cfe.infCFe.ID;
    r.Numero = numeroCFe(r.Chave);
    TDocumentoEmitido doc;
    doc.Modelo = QStringLiteral("59");
    doc.Numero = r.Numero;
    doc.Chave = r.Chave;
    doc.CodigoSefaz = resp.codigoSEFAZ;
    doc.NumeroSessao = resp.numeroSessao;
    doc.RespostaSAT = respostaLinha;
    // A CF-e with no PIS/COFINS values (Simples Nacional, exempt items) leaves the order's.
    doc.PisCofinsDoCFe = (cfe.Total.ICMSTot.vPIS + cfe.Total.ISSQNtot.vPIS).raw() != 0
                         || (cfe.Total.ICMSTot.vCOFINS + cfe.Total.ISSQNtot.vCOFINS).raw() != 0;
    // Goods and services are totalled apart in the CF-e, while the order has a single column for
    // each tax, so the two parts are added.
    doc.VPis = (cfe.Total.ICMSTot.vPIS + cfe.Total.ISSQNtot.vPIS).toDouble();
    doc.VCofins = (cfe.Total.ICMSTot.vCOFINS + cfe.Total.ISSQNtot.vCOFINS).toDouble();
    // Unlike PIS and COFINS, the ICMS is taken from the CF-e even when it is zero. The item values
    // go in the document's order, which gravaVendaEmitida uses to find the rows.
    doc.IcmsDoCFe = true;
    for (int i = 0; i < cfe.Det.Count(); ++i)
        doc.VIcmsItens << cfe.Det[i].Imposto.ICMS.vICMS.toDouble();
    doc.VIcms = cfe.Total.ICMSTot.vICMS.toDouble();
    bool conflito = false;
    if (!GravaVendaEmitida(idPedido, doc, erro, &r.Mensagens, &conflito)) {
        r.Pendente = true;
        // The database may be there and another counter holding the rows: each case as it is.
        r.Mensagens << (conflito ? QStringLiteral("A venda foi autorizada pelo SAT (CF-e %1), mas não pôde ser gravada "
                                                  "agora: %2. Ela será gravada pela verificação de pendentes; nenhum "
                                                  "novo documento será emitido antes disso.")
                                 : QStringLiteral("A venda foi autorizada pelo SAT e será gravada assim que o banco de "
                                                  "dados voltar (CF-e %1; %2). Nenhum novo documento será emitido antes "
                                                  "disso: use a verificação de pendentes."))
                               .arg(r.Chave, erro);
        return false;
    }
    r.Gravado = true;
    r.Pendente = false;
    return true;
}

// Looks on disk for the answer of an interrupted sale, for the case where the device replied and
// the program stopped before recording. Returns the newest readable answer of that session given
// after the order was opened, with one minute of slack.
bool TDmNorvikSAT::respostaDaSessao(int sessao, const QDateTime &desde, QString &resposta)
{
    const QString pasta = V.VURiSAT1.ConfigArquivos().PastaEnvio();
    // The session is padded to six digits to match the file names: session 123 is searched as
    // "-000123-venda-ret.txt". The fourteen characters before that suffix are the moment of the
    // answer.
    const QString sufixo = QStringLiteral("-%1-venda-ret.txt").arg(sessao, 6, 10, QLatin1Char('0'));
    // Newest first: the name carries the moment the answer came.
    QMap<QString, QString> achados;
    QDirIterator it(pasta, {QStringLiteral("*") + sufixo}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString arq = it.next();
        const QString nome = QFileInfo(arq).fileName();
        const QString quando = nome.left(nome.size() - sufixo.size()).right(14);
        const QDateTime dt = QDateTime::fromString(quando, QStringLiteral("yyyyMMddHHmmss"));
        // Session numbers repeat on other days: only an answer after the order was opened.
        if (!dt.isValid() || (desde.isValid() && dt < desde.addSecs(-60)))
            continue;
        // The moment leads the key, so the map sorts by time; the path after it keeps two answers
        // of the same second apart.
        achados.insert(quando + arq, arq);
    }
    // Walked from the end, newest first. The iterator starts past the last entry, hence the
    // decrement before each use. An older file is tried only when the newer ones cannot be opened
    // or do not hold a valid answer.
    for (auto i = achados.constEnd(); i != achados.constBegin();) {
        --i;
        QFile f(i.value());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString linha = QString::fromUtf8(f.readAll()).trimmed();
        TVURiSATResposta resp;
        resp.setRetornoStr(linha);
        // The name alone is not enough: the line inside must parse and carry the same session
        // number.
        if (resp.Valida() && resp.numeroSessao == sessao) {
            resposta = linha;
            return true;
        }
    }
    return false;
}

// Records an answer found late and prints its receipt. A print that fails does not change the
// outcome, because the sale is recorded and the receipt stays owed. When the recording fails, the
// order remains pending with the reason in r.
TDmNorvikSAT::Pendencia TDmNorvikSAT::gravaPendente(int idPedido, const QString &respostaLinha, TResultadoVenda &r)
{
    if (!gravaAutorizada(idPedido, respostaLinha, r))
        return Pendencia::Desconhecida;
    // Its receipt was never printed: the recorded CF-e goes to the component and out.
    TVURiSATResposta resp;
    resp.setRetornoStr(respostaLinha);
    TCFe lido;
    QString erro;
    QByteArray xml;
    // Parsed again because gravaAutorizada keeps its own copy to itself, and the component needs
    // the document's bytes in order to print.
    if (cfeDaResposta(resp, lido, erro, &xml)) {
        try {
            V.VURiSAT1.CFe().SetXMLString(xml);
            imprimeExtrato(r);
        } catch (const Exception &e) {
            r.Mensagens << TextoOperador(e);
        }
    }
    return Pendencia::Gravada;
}

// Finds out what became of a sale that was sent: first from the answers on disk, then from the
// device. Gravada means it is now recorded; NaoEmitida that nothing was issued and the session was
// released, so the order may be sent again; Desconhecida that the session stays and the order must
// not be sent again yet.
TDmNorvikSAT::Pendencia TDmNorvikSAT::resolvePendencia(int idPedido, int sessao, const QDateTime &desde,
                                                       TResultadoVenda &r)
{
    QString linha;
    if (respostaDaSessao(sessao, desde, linha)) {
        TVURiSATResposta resp;
        resp.setRetornoStr(linha);
        // A kept answer with any other code is a final refusal, so the device need not be asked.
        // The session is cleared before returning, otherwise the next closing would look into it
        // again.
        if (resp.codigoDeRetorno != 6000) {
            // Refused: nothing was issued under this session.
            gravaSessao(idPedido, QVariant());
            return Pendencia::NaoEmitida;
        }
        TCFe lido;
        QString erro;
        // An answer damaged on its way is asked for again below; the device keeps it. One of
        // another sale under a session number used again is not this order's: the device is asked.
        if (cfeDaResposta(resp, lido, erro) && outraVendaNaSessao(idPedido, lido).isEmpty())
            return gravaPendente(idPedido, linha, r);
    }
    TVURiSAT &sat = V.VURiSAT1;
    // Without the device nothing can be concluded. The order keeps its session, which continues to
    // block new CF-e on this register.
    if (!sat.Inicializado()) {
        r.Pendente = true;
        r.Mensagens << QStringLiteral("O pedido %1 foi enviado ao SAT (sessão %2) e não há resposta gravada; o SAT não "
                                      "está inicializado para ser consultado. O pedido continua pendente.")
                           .arg(idPedido)
                           .arg(sessao);
        return Pendencia::Desconhecida;
    }
    try {
        sat.ConsultarNumeroSessao(sessao);
    } catch (const Exception &e) {
        // A 6000 answer that could not be read still is on disk for the next check.
        r.Pendente = true;
        r.Mensagens << QStringLiteral("Não foi possível consultar a sessão %1 do pedido %2 no SAT: %3")
                           .arg(sessao)
                           .arg(idPedido)
                           .arg(TextoOperador(e));
        return Pendencia::Desconhecida;
    }
    const TVURiSATResposta &resp = sat.Resposta();
    if (resp.codigoDeRetorno == 6000 && resp.numeroSessao == sessao) {
        TCFe lido;
        QString erro;
        // An answer that cannot be read also leaves this text empty and goes on to gravaPendente,
        // which fails to read it and keeps the order pending. It must not be released: the device
        // did authorise something under this session.
        const QString outra = cfeDaResposta(resp, lido, erro) ? outraVendaNaSessao(idPedido, lido) : QString();
        if (outra.isEmpty())
            return gravaPendente(idPedido, resp.RetornoStr(), r);
        // The device keeps another sale under this session: it knows no sale of this order, which
        // was never issued and goes back to the counter.
        gravaSessao(idPedido, QVariant());
        r.Mensagens << QStringLiteral("O SAT não tem venda do pedido %1 na sessão %2 (%3). O pedido não foi emitido e "
                                      "foi liberado: feche-o de novo (F4) ou cancele-o (F5).")
                           .arg(idPedido)
                           .arg(sessao)
                           .arg(outra);
        return Pendencia::NaoEmitida;
    }
    // "Sessão não existe", or the sale refused under that session.
    if (resp.codigoDeRetorno == 11003 || (resp.codigoDeRetorno > 6000 && resp.codigoDeRetorno < 7000)) {
        // Covers the code 11003 and the range 6001 to 6999. 6000 itself is excluded because it
        // means an authorised sale.
        gravaSessao(idPedido, QVariant());
        r.Mensagens << QStringLiteral("O SAT não emitiu venda do pedido %1 na sessão %2 (%3 %4). O pedido foi liberado: "
                                      "feche-o de novo (F4) ou cancele-o (F5).")
                           .arg(idPedido)
                           .arg(sessao)
                           .arg(resp.codigoDeRetorno)
                           .arg(resp.mensagemRetorno);
        return Pendencia::NaoEmitida;
    }
    // The device keeps the answer of another command under this session (a number used again):
    // it holds no sale there, and the order would stay pending for good.
    if (resp.numeroSessao == sessao && resp.codigoDeRetorno / 1000 != 6 && resp.codigoDeRetorno / 1000 != 11) {
        // The thousands tell the family of the answer: a code such as 8000 gives 8, neither 6 nor
        // 11, and so belongs to another command. Codes of families 6 and 11 that were not settled
        // above are left to the pending case below, because they do not prove that no sale was
        // issued.
        gravaSessao(idPedido, QVariant());
        r.Mensagens << QStringLiteral("O SAT não tem venda do pedido %1 na sessão %2: ele guarda nela a resposta de outro "
                                      "comando (%3 %4). O pedido não foi emitido e foi liberado: feche-o de novo (F4) "
                                      "ou cancele-o (F5).")
                           .arg(idPedido)
                           .arg(sessao)
                           .arg(resp.codigoDeRetorno)
                           .arg(resp.mensagemRetorno);
        return Pendencia::NaoEmitida;
    }
    // Whatever was not recognised keeps the order pending. Releasing it on an unclear answer could
    // lead to a second CF-e for the same sale.
    r.Pendente = true;
    r.Mensagens << QStringLiteral("O SAT não informou o resultado da sessão %1 do pedido %2 (%3 %4). O pedido "
                                  "continua pendente.")
                       .arg(sessao)
                       .arg(idPedido)
                       .arg(resp.codigoDeRetorno)
                       .arg(resp.mensagemRetorno);
    return Pendencia::Desconhecida;
}

QList<TResultadoVenda> TDmNorvikSAT::VerificaPendentesSAT()
{
    // The ids are gathered before any is treated, because each one runs its own queries and
    // transactions. Reversals of accepted cancellations come last, after the pending sales have
    // been recorded.
    QList<int> pend;
    consulta(QStringLiteral("select p.id from pedido p "
                            "where p.caixa = cast(:pCaixa as varchar(100)) and p.idempresa = :pIDEmpresa "
                            "and p.confirmada = 'N' and p.cancelado = 'N' and p.numerosessao > 0 "
                            // Sorted, not walked along the key: the pending index finds the few rows.
                            "order by p.id + 0"),
             {{QStringLiteral("pCaixa"), caixa()}, {QStringLiteral("pIDEmpresa"), gIDEmpresa}},
             [&](FbStatement &st) { pend.append(st.value(0).toInt()); });
    QList<TResultadoVenda> r;
    for (int id : pend)
        r.append(VerificaPendenteSAT(id));
    r.append(concluiEstornosPendentes());
    return r;
}

TResultadoVenda TDmNorvikSAT::VerificaPendenteSAT(int pIDPedido)
{
    TResultadoVenda res;
    res.IDPedido = pIDPedido;
    // Read again with the full set of conditions: an order recorded, released or cancelled in the
    // meantime yields no session and an empty result, with nothing sent or changed.
    int sessao = 0;
    QDateTime desde;
    consulta(QStringLiteral("select p.numerosessao, p.hora_pedido from pedido p where p.id = :pID "
                            "and p.confirmada = 'N' and p.cancelado = 'N' and p.numerosessao > 0"),
             {{QStringLiteral("pID"), pIDPedido}}, [&](FbStatement &st) {
                 sessao = st.value(0).toInt();
                 desde = st.value(1).toDateTime();
             });
    if (sessao <= 0)
        return res;
    try {
        // Card payments are settled only for a sale recorded in this very call. An exception
        // becomes a pending result with its message, so one order in trouble does not stop the
        // check of the next ones.
        if (resolvePendencia(pIDPedido, sessao, desde, res) == Pendencia::Gravada)
            liquidaTEF(pIDPedido, res);
    } catch (const Exception &e) {
        res.Pendente = true;
        res.Mensagens << TextoOperador(e);
    }
    return res;
}

int TDmNorvikSAT::SessaoPendente(int pIDPedido)
{
    // Returns 0 when the order is confirmed, does not exist or holds no session. Unlike the
    // pending check, it does not look at the cancelled flag.
    int sessao = 0;
    consulta(QStringLiteral("select p.numerosessao from pedido p where p.id = :pID and p.confirmada = 'N' "
                            "and p.numerosessao > 0"),
             {{QStringLiteral("pID"), pIDPedido}}, [&](FbStatement &st) { sessao = st.value(0).toInt(); });
    return sessao;
}

// Does nothing without the card module, without cards in use or without transactions of this
// order. The sale is already recorded at this point, so a receipt that does not print only adds a
// message.
void TDmNorvikSAT::liquidaTEF(int idPedido, TResultadoVenda &r)
{
    TFuncoesPAF *paf = N.PAFECF;
    if (!paf || paf->gCartoes <= 0 || TransacoesTEFDoPedido(idPedido).isEmpty())
        return;
    // The card payments of a sale recorded late: each receipt, then its confirmation. A receipt
    // that does not print asks nothing here; the transaction is confirmed all the same.
    const int vias = paf->sTEFViaUnica && paf->gPossuiCampo29 ? 2 : 1;
    // The callback prints one transaction's receipt and then confirms it; false tells
    // ConcluiTransacoesTEF that the paper did not come out. A payment is marked as confirmed only
    // when the confirmation succeeded and it did not carry the mark already.
    const bool impressos = TDesfechoTEF::Impressos == ConcluiTransacoesTEF(idPedido, [&](const TTransacaoTEF &t) {
        if (!paf->ImprimeTransacaoTEFNFCe(0, vias, t.Valor, paf->gNumeroCupom, t.Meio, t.Numero))
            return false;
        if (paf->ConfirmaTransacao(t.Numero, QString()) && !t.Confirmada)
            MarcaPagamentoConfirmado(t.IdPagamento);
        return true;
    });
    if (!impressos)
        r.Mensagens << QStringLiteral("O comprovante TEF da venda pendente do pedido %1 não foi impresso; as "
                                      "transações TEF foram confirmadas.")
                           .arg(idPedido);
}

// --- cancellation ------------------------------------------------------------------------------

namespace {
// Cancellations are kept in the same table as the sales, under this prefix plus the key, so that
// the cancellation's answer does not overwrite the sale's. The searches for kept cancellations
// depend on this exact text.
const QString kPrefixoCancelamento = QStringLiteral("CFeCanc");

// Gives an empty text when nothing is stored under the key, which callers take as "not kept".
QString textoDaChave(const QString &chave)
{
    QString t;
    consulta(QStringLiteral("select x.arquivo_xml from nfe_xml x where x.chave_nfe = cast(:pChave as varchar(100))"),
             {{QStringLiteral("pChave"), chave}}, [&](FbStatement &st) { t = st.value(0).toString(); });
    return t.trimmed();
}
} // namespace

QString TDmNorvikSAT::RespostaGuardada(const QString &pChave)
{
    return textoDaChave(pChave.trimmed());
}

QString TDmNorvikSAT::CancelamentoSATGuardado(const QString &pChave)
{
    // Reduced to digits, so a key with its prefix or with spaces finds the same row. An empty key
    // returns early instead of searching for the bare prefix.
    const QString chave = RetornaSomenteNumeros(pChave);
    return chave.isEmpty() ? QString() : textoDaChave(kPrefixoCancelamento + chave);
}

void TDmNorvikSAT::GuardaCancelamentoSAT(int pIDPedido, const QString &pChave, int pIDUsuario, const QString &pResposta)
{
    // The device's answer and the user go in together, in a transaction apart from the reversal.
    // Once it is committed, a reversal that fails can still be completed by
    // concluiEstornosPendentes.
    TransacaoBD tr = IniciaTransacao();
    try {
        executa(QStringLiteral("execute procedure nfe_xml_iu(:Chave,\n:Usuario,\n:Arquivo)"),
                {{QStringLiteral("Chave"), kPrefixoCancelamento + RetornaSomenteNumeros(pChave)},
                 {QStringLiteral("Usuario"), DmNorvik && DmNorvik->PAFECF ? DmNorvik->PAFECF->gNomeOperador : QString()},
                 {QStringLiteral("Arquivo"), pResposta}});
        // Who released the cancel, for the reversal that may come later.
        executa(QStringLiteral("update pedido x set x.idusuariocanc = :pUsuario where x.id = :pID"),
                {{QStringLiteral("pUsuario"), pIDUsuario > 0 ? QVariant(pIDUsuario) : QVariant()},
                 {QStringLiteral("pID"), pIDPedido}});
        tr->Commit();
    } catch (...) {
        if (tr && tr->Active()) {
            // A rollback that fails too, as on a lost connection, is ignored so that the original
            // error is the one that reaches the caller.
            try {
                tr->Rollback();
            } catch (const Exception &) {
            }
        }
        throw;
    }
}

// Completes cancellations the device accepted and the database did not finish: their answer is
// kept under the prefix while the order still has CANCELADO = 'N'. The prefix has seven
// characters, so the key starts at the eighth. An order leaves this list once it is marked as
// cancelled, so repeating the call is harmless.
QList<TResultadoVenda> TDmNorvikSAT::concluiEstornosPendentes()
{
    struct Canc
    {
        int id, usuario;
        QString chave;
    };
    QList<Canc> lista;
    // Walked from the kept cancellations (a key prefix), never along the register's orders.
    consulta(QStringLiteral("select p.id, coalesce(p.idusuariocanc, 0), p.chave_nfe from nfe_xml x "
                            "join pedido p on p.chave_nfe = substring(x.chave_nfe from %2) "
                            "where x.chave_nfe starting with '%1' "
                            // Not by the register's index: that range is the whole history.
                            "and p.caixa || '' = cast(:pCaixa as varchar(100)) and p.idempresa + 0 = :pIDEmpresa "
                            "and p.cancelado = 'N' "
                            "order by p.id")
                 .arg(kPrefixoCancelamento)
                 .arg(kPrefixoCancelamento.size() + 1),
             {{QStringLiteral("pCaixa"), caixa()}, {QStringLiteral("pIDEmpresa"), gIDEmpresa}},
             [&](FbStatement &st) { lista.append({st.value(0).toInt(), st.value(1).toInt(), st.value(2).toString()}); });
    QList<TResultadoVenda> r;
    for (const Canc &c : lista) {
        TResultadoVenda res;
        res.IDPedido = c.id;
        res.Chave = c.chave.trimmed();
        QString erro;
        // A failure comes back as false with its reason. Nothing else needs to be noted, because
        // the order is still not cancelled and will be found again by the same query.
        if (EstornaPedido(c.id, c.usuario, false, erro))
            res.Mensagens << QStringLiteral("O cancelamento do CF-e %1 (pedido %2), aceito pelo SAT, foi concluído: a "
                                            "venda foi estornada.")
                                 .arg(numeroCFe(res.Chave))
                                 .arg(c.id);
        else
            res.Mensagens << QStringLiteral("O CF-e %1 (pedido %2) está cancelado no SAT, mas o estorno da venda não pôde "
                                            "ser gravado: %3. Ele será tentado de novo na próxima verificação.")
                                 .arg(numeroCFe(res.Chave))
                                 .arg(c.id)
                                 .arg(erro);
        r.append(res);
    }
    return r;
}

// Closes an order with a CF-e. The steps must keep their order: reservation committed, device
// called, answer recorded, receipt printed. An interruption after the first step leaves a session
// on the order, and the pending check can take it from there. No exception of the device call goes
// up; the result tells what was sent, issued, recorded and left pending.
TResultadoVenda TDmNorvikSAT::EmiteVendaSAT(int pIDPedido)
{
    TResultadoVenda r;
    r.IDPedido = pIDPedido;
    // What is read before the device call (the order, its items and payments, the products) and
    // the reservation share one writing transaction, committed before the call. The session comes
    // from the database's generator (never repeated for a device, across restarts and counters)
    // and is written to the order with the stock checked under lock: from then on this sale holds
    // its stock, so that an authorised CF-e is never refused for stock afterwards.
    enum class Antes { Reservado, NaoEncontrado, Confirmado, Enviado, SemModelo, OutraPendente };
    // Carries the outcome out of the transaction, because the block below can only return or
    // throw. It is reset at each try, since a repeated transaction may find the order in another
    // state.
    Antes antes = Antes::Reservado;
    int sessaoAnterior = 0;
    int outraPendente = 0;
    QDateTime desde;
    int sessao = 0;
    // The first run looks at an earlier session of the order. The second, made after that session
    // proved to have issued nothing, skips this look and reserves a new number.
    const auto reserva = [&](bool verAnterior) {
        RepeteTransacao([&](FbTransaction &) {
            antes = Antes::Reservado;
            if (!N.Dados_Pedido(pIDPedido, 0)) {
                antes = Antes::NaoEncontrado;
                return;
            }
            if (txt(N.CdsPedidos, "CONFIRMADA") == S) {
                // Returning normally keeps nothing reserved; the switch below then answers with
                // the existing key, so closing the order twice does not issue a second CF-e.
                antes = Antes::Confirmado;
                return;
            }
            sessaoAnterior = inteiro(N.CdsPedidos, "NUMEROSESSAO");
            if (verAnterior && sessaoAnterior > 0) {
                // The opening moment is needed to tell this order's answer on disk from those of
                // other days under the same session number.
                desde = campo(N.CdsPedidos, "HORA_PEDIDO").AsDateTime();
                antes = Antes::Enviado;
                return;
            }
            // A CF-e of this register the device may have authorised and that is not recorded
            // comes first: no new one is issued until the pending check records it.
            outraPendente = 0;
            consulta(QStringLiteral("select first 1 p.id from pedido p where p.confirmada = 'N' "
                                    "and p.caixa = cast(:pCaixa as varchar(100)) and p.idempresa = :pIDEmpresa "
                                    "and p.cancelado = 'N' and p.numerosessao > 0 and p.id <> :pID"),
                     {{QStringLiteral("pCaixa"), caixa()},
                      {QStringLiteral("pIDEmpresa"), gIDEmpresa},
                      {QStringLiteral("pID"), pIDPedido}},
                     [&](FbStatement &st) { outraPendente = st.value(0).toInt(); });
            if (outraPendente > 0) {
                antes = Antes::OutraPendente;
                return;
            }
            // Built inside the reservation's transaction, so the CF-e is made from the same
            // reading of the order that the stock check and the session belong to.
            if (!GerarSAT(pIDPedido)) {
                antes = Antes::SemModelo;
                return;
            }
            if (gEstoqueNegativo == N_) {
                QString falta;
                // Missing stock is raised and not returned, so that the transaction is undone and
                // the message reaches the handler made for it below.
                if (!EstoqueDisponivelPedido(pIDPedido, falta))
                    throw EEstoqueInsuficiente(falta);
            } else {
                // A stock row another counter holds is met here, before the device issues anything.
                BloqueiaEstoquePedido(pIDPedido);
            }
            // Taken last, after everything that may refuse the sale, so that a refusal leaves the
            // order without a session and therefore not pending.
            sessao = ProximaSessaoSAT();
            executa(QStringLiteral("update pedido x set x.numerosessao = :pSessao where x.id = :pID"),
                    {{QStringLiteral("pSessao"), sessao}, {QStringLiteral("pID"), pIDPedido}});
        });
    };
    try {
        reserva(true);
        if (antes == Antes::Enviado) {
            // Sent before: what became of it is asked for before anything is sent again.
            const Pendencia p = resolvePendencia(pIDPedido, sessaoAnterior, desde, r);
            // Both other outcomes end the closing here: either the earlier sale is now recorded,
            // or its fate is unknown and a second document must not be sent.
            if (p != Pendencia::NaoEmitida) {
                N.Dados_Pedido(pIDPedido, 0);
                return r;
            }
            // The result starts over, because the messages about the released session would tell
            // the operator to close the order again, and that is being done now.
            r = TResultadoVenda();
            r.IDPedido = pIDPedido;
            reserva(false);
        }
    } catch (const EEstoqueInsuficiente &e) {
        // Nothing was reserved or sent; the order is read again so that the screen matches the
        // database.
        r.Mensagens << TextoOperador(e);
        N.Dados_Pedido(pIDPedido, 0);
        return r;
    } catch (const EDatabaseError &e) {
        qWarning("Reserva da venda do pedido %d: %s", pIDPedido, qPrintable(TextoServidor(e)));
        r.Mensagens << QStringLiteral("O CF-e não foi enviado: ") + MensagemBancoOperador(e) + QLatin1Char('.');
        return r;
    }
    switch (antes) {
    case Antes::NaoEncontrado:
        r.Mensagens << QStringLiteral("Pedido %1 não encontrado.").arg(pIDPedido);
        return r;
    case Antes::Confirmado:
        // Reported as issued and recorded with the key found on the order, and nothing is printed
        // again.
        r.Emitido = r.Gravado = true;
        r.Chave = txt(N.CdsPedidos, "CHAVE_NFE");
        return r;
    case Antes::OutraPendente:
        r.Mensagens << QStringLiteral("A venda do pedido %1 foi enviada ao SAT e ainda não foi gravada. Nenhum novo "
                                      "CF-e será emitido até que ela seja gravada: use a verificação de pendentes. "
                                      "O pedido %2 continua aberto.")
                           .arg(outraPendente)
                           .arg(pIDPedido);
        N.Dados_Pedido(pIDPedido, 0);
        return r;
    case Antes::SemModelo:
    case Antes::Enviado:
        return r;
    case Antes::Reservado:
        break;
    }

    TVURiSAT &sat = V.VURiSAT1;
    // The two callbacks set below capture local variables by reference. They must be replaced by
    // the previous ones before this method returns, or the component would later write into
    // variables that no longer exist.
    const auto hookAnterior = sat.OnGetNumeroSessao;
    bool sessaoGravada = false;
    // Gives the component the session already committed on the order. A previously installed
    // callback may still change the number; the order is then updated by a commit of its own, so
    // that the number asked for later is the one the device received.
    sat.OnGetNumeroSessao = [&](int &n) {
        n = sessao;
        if (hookAnterior)
            hookAnterior(n);
        if (n != sessao)
            gravaSessao(pIDPedido, n);
        sessaoGravada = true;
    };
    // Only a sale that reached the device may have been issued: a request that could not be kept
    // (an unwritable SAT folder) stops before it.
    const auto envioAnterior = sat.OnEnviarDadosVenda;
    // Raised just before the data goes to the device. From there on the outcome counts as unknown
    // even if the call fails, because the device may have finished its work without the answer
    // arriving.
    bool entregue = false;
    sat.OnEnviarDadosVenda = [&](const QString &dados, QString &retorno) {
        entregue = true;
        if (envioAnterior)
            envioAnterior(dados, retorno);
    };
    try {
        sat.EnviarDadosVenda();
        sat.OnEnviarDadosVenda = envioAnterior;
    } catch (const Exception &e) {
        sat.OnGetNumeroSessao = hookAnterior;
        sat.OnEnviarDadosVenda = envioAnterior;
        // Both conditions are needed: a number was given and the data was handed over. If either
        // is missing nothing can have been issued, so the order is not pending and its session is
        // released below.
        sessaoGravada = sessaoGravada && entregue;
        r.Enviado = sessaoGravada;
        r.Pendente = sessaoGravada;
        const auto *erroSat = dynamic_cast<const EVURiSATErro *>(&e);
        // Singles out the error that carries an answer which was not saved: a session number is
        // present and there is no answer file. With a file, the pending check will find it on
        // disk.
        if (sessaoGravada && erroSat && erroSat->numeroSessao() > 0 && erroSat->ArquivoResposta().isEmpty()) {
            TVURiSATResposta autorizada;
            autorizada.setRetornoStr(erroSat->RetornoStr());
            if (autorizada.codigoDeRetorno == 6000 && autorizada.numeroSessao == erroSat->numeroSessao()) {
                // The device authorised the sale and its answer could not be kept on this
                // counter's disk: the database keeps it, recording the sale now.
                qWarning("Venda do pedido %d: %s", pIDPedido, qPrintable(e.Message()));
                // Recorded from the answer carried by the error. The explanation about the disk is
                // put first in the list, and its wording depends on whether the recording
                // succeeded.
                gravaPendente(pIDPedido, erroSat->RetornoStr(), r);
                r.Mensagens.prepend(r.Gravado ? QStringLiteral("A resposta do SAT não pôde ser guardada no disco deste "
                                                               "caixa (disco cheio ou com defeito); ela ficou guardada "
                                                               "no banco de dados com a venda.")
                                              : QStringLiteral("A resposta do SAT não pôde ser guardada no disco deste "
                                                               "caixa (disco cheio ou com defeito); a verificação de "
                                                               "pendentes a pedirá de novo ao SAT."));
                return r;
            }
        }
        if (!sessaoGravada) {
            // Nothing reached the device: the stock it held is free again.
            try {
                gravaSessao(pIDPedido, QVariant());
            } catch (const Exception &) {
                // Left with its session, the pending check asks the device and releases it.
            }
        }
        r.Mensagens << (sessaoGravada ? TextoOperador(e)
                                      : QStringLiteral("O CF-e não foi enviado: ") + TextoOperador(e));
        N.Dados_Pedido(pIDPedido, 0);
        return r;
    }
    sat.OnGetNumeroSessao = hookAnterior;
    // The sending callback was restored right after the call and the session's callback just
    // above, so the component no longer refers to this method's variables.
    r.Enviado = true;
    const TVURiSATResposta &resp = sat.Resposta();
    r.CodigoRetorno = resp.codigoDeRetorno;
    r.MensagemRetorno = resp.mensagemRetorno;
    r.MensagemSEFAZ = resp.mensagemSEFAZ;
    // A refusal is final: no CF-e exists, so the session is cleared and the order returns to the
    // counter open, with both messages of the device for the operator.
    if (resp.codigoDeRetorno != 6000) {
        r.Mensagens << QStringLiteral("Messagem do retorno: ") + resp.mensagemRetorno + CRLF
                           + QStringLiteral("Mensagem da seFaz: ") + resp.mensagemSEFAZ;
        try {
            gravaSessao(pIDPedido, QVariant());
        } catch (const Exception &) {
            // Left with its session, the next check finds the refusal on disk.
        }
        N.Dados_Pedido(pIDPedido, 0);
        return r;
    }
    // The component has read and checked the authorised CF-e: it is handed on, not read again.
    if (!gravaAutorizada(pIDPedido, resp.RetornoStr(), r, &sat.CFe()))
        return r;
    // The sale is already recorded, so a print that fails only adds a message and leaves the
    // receipt owed; the result still says recorded.
    imprimeExtrato(r);
    return r;
}

TResultadoVenda TDmNorvikSAT::EmiteComprovantePedido(int pIDPedido)
{
    // Closes an order without a fiscal document. The empty key makes gravaVendaEmitida check the
    // stock itself when negative stock is not allowed. The receipt is printed only after the
    // recording, so no paper goes out for a sale that was refused.
    TResultadoVenda r;
    r.IDPedido = pIDPedido;
    if (!N.Dados_Pedido(pIDPedido, 0)) {
        r.Mensagens << QStringLiteral("Pedido %1 não encontrado.").arg(pIDPedido);
        return r;
    }
    r.Emitido = true;
    r.Numero = txt(N.CdsPedidos, "PEDIDO_NUM");
    TDocumentoEmitido doc;
    doc.Modelo = QStringLiteral("XX");
    doc.Numero = r.Numero;
    QString erro;
    if (!GravaVendaEmitida(pIDPedido, doc, erro, &r.Mensagens)) {
        r.Mensagens << QStringLiteral("A venda não pôde ser gravada: ") + erro;
        return r;
    }
    r.Gravado = true;
    // The reason can be empty, as when the order yields no text; only a real one is added. The
    // sale stays recorded in both cases.
    if (!ImprimeComprovanteDevido(pIDPedido, erro) && !erro.isEmpty())
        r.Mensagens << erro;
    return r;
}

// --- printouts ---------------------------------------------------------------------------------

QByteArray TDmNorvikSAT::ComprovanteNFrente(int pIDPedido)
{
    // Builds the receipt as raw printer bytes, with the text in Windows-1252 and a few escape
    // commands in between. It reloads the order, its items and its payments, and returns nothing
    // when the order is not found, which the caller takes as a failure.
    if (!N.Dados_Pedido(pIDPedido, 0))
        return {};
    N.Dados_PedidoItens(pIDPedido);
    N.Dados_PedidoFP(pIDPedido, false);
    if (!N.CdsEmpresa.Active() || N.CdsEmpresa.IsEmpty())
        N.Dados_Empresa(gIDEmpresa);
    const DataSet &emp = N.CdsEmpresa;
    const DataSet &ped = N.CdsPedidos;
    auto e = [&](const char *c) { return emp.Active() && !emp.IsEmpty() ? txt(emp, c) : QString(); };
    QByteArray out;
    auto linha = [&](const QString &t) { out += CodePage::toWindows1252(t + CRLF); };
    // The literals are split on purpose: a hexadecimal escape takes as many hex digits as follow
    // it, so "\x1b" joined to E, F or 5 in one literal would be read as a single, different
    // number.
    out += QByteArray("\x1b" "E ");
    out += CodePage::toWindows1252(e("RAZAO_SOCIAL"));
    out += QByteArray("\x1b" "F" "\x1b" "5");
    out += CodePage::toWindows1252(CRLF);
    linha(QStringLiteral("CNPJ: ") + e("CNPJ_CPF").trimmed() + QStringLiteral(" - IE: ") + e("INSCRICAO_RG").trimmed());
    linha(e("ENDERECO").trimmed() + QStringLiteral(", ") + e("NUMERO").trimmed() + QStringLiteral(" - ")
          + e("BAIRRO").trimmed());
    linha(e("CIDADE").trimmed() + QStringLiteral(" - ") + e("UF") + QLatin1Char(' ')
          + campo(ped, "DATA_ENTREGA").AsDateTime().toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char(' ')
          + campo(ped, "HORA_ENTREGA").AsDateTime().toString(QStringLiteral("HH:mm:ss")));
    linha(QStringLiteral("          PEDIDO NUM.: ") + txt(ped, "PEDIDO_NUM"));
    if (!AvisoComprovante.isEmpty())
        linha(AvisoComprovante);
    linha(QStringLiteral("RELATORIO GERENCIAL - NAO POSSUI VALOR FISCAL  "));
    linha(QString(42, QLatin1Char('-')));
    linha(QStringLiteral("Codigo       Descricao"));
    linha(QStringLiteral("         Qtde       Un Val.Unit Val.Total"));
    int n = 0;
    DataSet &itens = N.CdsPedidoItens;
    for (itens.First(); !itens.Eof(); itens.Next()) {
        if (txt(itens, "CANCELADO") != N_)
            continue;
        ++n;
        // Cut to 28 characters: a 13-digit barcode, a space and 28 characters fill the 42 columns
        // of the dashed line.
        linha(txt(itens, "EAN13") + QLatin1Char(' ') + TrocaCaracteresEspeciais(txt(itens, "DESCRICAO").left(28)));
        linha(QString(5, QLatin1Char(' ')) + FormataValorDireita(8, 3, num(itens, "QUANTIDADE")) + QLatin1Char(' ')
              + txt(itens, "UNIDADE") + QString(9, QLatin1Char(' ')) + FormataValorDireita(8, 2, num(itens, "VALOR"))
              + QStringLiteral("  ") + FormataValorDireita(8, 2, num(itens, "VALOR_TOTAL")));
    }
    linha(QString(42, QLatin1Char('-')));
    linha(QStringLiteral("QTD. Total de itens:  ") + QString::number(n));
    linha(QStringLiteral("Valor dos produtos.:           ") + FormataValorDireita(10, 2, num(ped, "VALOR")));
    linha(QStringLiteral("Valor Desconto.....:           ") + FormataValorDireita(10, 2, num(ped, "DESCONTO")));
    linha(QStringLiteral("Valor Acrescimos...:           ") + FormataValorDireita(10, 2, num(ped, "ACRESCIMO")));
    linha(QStringLiteral("Valor total Pedido :           ") + FormataValorDireita(10, 2, num(ped, "VALOR_TOTAL")));
    double troco = 0;
    DataSet &fp = N.CdsPedidoFP;
    for (fp.First(); !fp.Eof(); fp.Next()) {
        // Padded and then cut to eleven characters, so that the amounts start in the same column
        // for short and long names.
        linha(QStringLiteral("FORMA DE PAGAMENTO :") + (txt(fp, "DESCRICAO") + QString(10, QLatin1Char(' '))).left(11)
              + FormataValorDireita(10, 2, num(fp, "VALOR")));
        troco += num(fp, "TROCO");
    }
    if (troco > 0)
        linha(QStringLiteral("Valor do troco...:             ") + FormataValorDireita(10, 2, troco));
    linha(QStringLiteral("LISTA DE PEDIDOS SEM VALOR FISCAL."));
    if (!RetornaSomenteNumeros(txt(ped, "CNPJCPF")).isEmpty())
        linha(QStringLiteral("CLIENTE:") + txt(ped, "CNPJCPF") + txt(ped, "CLIENTE"));
    return out;
}

bool TDmNorvikSAT::ImprimirComprovanteNFrente(int pIDPedido, QString &erro)
{
    // Sends the receipt to the simulated printer or to a CUPS queue. False with an empty erro
    // means that the order gave no text; the other failures caught here explain themselves in
    // erro.
    erro.clear();
    const QString nome = gImpressoraCupom.trimmed();
    const QString semImpressora =
        QStringLiteral("Impressora \"%1\" não encontrada. Defina a impressora de cupom em cupom.ini, seção "
                       "[IMPRESSORA], chave NOME (vazia: o arquivo %2 ao lado do programa).")
            .arg(nome, ImpressoraSimulada::nomeRelativo());
    if (ImpressoraSimulada::emUso()) {
        const QByteArray bytes = ComprovanteNFrente(pIDPedido);
        if (bytes.isEmpty())
            return false;
        try {
            // The same bytes are decoded back to text, so the simulated printer shows what the
            // real one would receive, escape commands included.
            ImpressoraSimulada::imprime(QStringLiteral("Pedido ") + txt(N.CdsPedidos, "PEDIDO_NUM"),
                                        CodePage::fromWindows1252(bytes));
        } catch (const Exception &e) {
            erro = QStringLiteral("O comprovante do pedido não foi impresso: ") + TextoOperador(e);
            return false;
        }
        return true;
    }
    try {
        // The queue is checked by its exact name before the text is built, so a wrong or empty
        // setting is told without reading the order.
        if (nome.isEmpty() || !CupsPrinters::installed().contains(nome)) {
            erro = semImpressora;
            return false;
        }
    } catch (const Exception &e) {
        erro = semImpressora + QStringLiteral(" (") + TextoOperador(e) + QLatin1Char(')');
        return false;
    }
    const QByteArray bytes = ComprovanteNFrente(pIDPedido);
    if (bytes.isEmpty())
        return false;
    try {
        CupsRawJob::print(nome, QStringLiteral("Pedido ") + txt(N.CdsPedidos, "PEDIDO_NUM"), bytes);
    } catch (const Exception &e) {
        // The spooler did not take the job: the receipt was not printed.
        erro = QStringLiteral("O comprovante do pedido não foi impresso: ") + TextoOperador(e);
        return false;
    }
    return true;
}

QStringList TDmNorvikSAT::LinhasGerencialNFCe(int pIDPedido)
{
    // Returns the NFC-e's auxiliary text as lines and prints nothing. The list is empty when the
    // order is not found. As in the order receipt, the datasets are left on this order.
    if (!N.Dados_Pedido(pIDPedido, 0))
        return {};
    N.Dados_PedidoItens(pIDPedido);
    N.Dados_PedidoFP(pIDPedido, false);
    if (!N.CdsEmpresa.Active() || N.CdsEmpresa.IsEmpty())
        N.Dados_Empresa(gIDEmpresa);
    const DataSet &emp = N.CdsEmpresa;
    const DataSet &ped = N.CdsPedidos;
    auto e = [&](const char *c) { return emp.Active() && !emp.IsEmpty() ? txt(emp, c) : QString(); };
    auto data = [&](const char *c) { return campo(ped, c).AsDateTime().toString(QStringLiteral("dd/MM/yyyy")); };
    auto hora = [&](const char *c) { return campo(ped, c).AsDateTime().toString(QStringLiteral("HH:mm:ss")); };
    // The layout is 48 columns wide. A 13-digit barcode, the separator and the 29 characters kept
    // of a description take 45 of them.
    const QString regra(48, QLatin1Char('-'));
    QStringList l;
    l << e("RAZAO_SOCIAL");
    l << QStringLiteral("CNPJ: ") + e("CNPJ_CPF").trimmed() + QStringLiteral(" - IE: ") + e("INSCRICAO_RG").trimmed();
    l << e("ENDERECO").trimmed() + QStringLiteral(", ") + e("NUMERO").trimmed() + QStringLiteral(" - ")
             + e("BAIRRO").trimmed();
    l << e("CIDADE").trimmed() + QStringLiteral(" - ") + e("UF") << regra;
    l << QStringLiteral("        DANFE NFC-e Documento auxiliar          ");
    l << QStringLiteral("     da Nota Fiscal de Consumidor Eletrônica    ");
    l << QStringLiteral("  Não permite aproveitamento de crédido do ICMS ") << regra;
    l << QStringLiteral("Código  Descrição");
    l << QStringLiteral("   Quant.    Und.        Vl.Unit        Vl.Total") << regra;
    int n = 0;
    DataSet &itens = N.CdsPedidoItens;
    const QString tres(3, QLatin1Char(' '));
    for (itens.First(); !itens.Eof(); itens.Next()) {
        if (txt(itens, "CANCELADO") != N_)
            continue;
        ++n;
        l << txt(itens, "EAN13") + QStringLiteral(" - ") + txt(itens, "DESCRICAO").left(29);
        l << tres + FormataValorDireita(8, 3, num(itens, "QUANTIDADE")) + tres + txt(itens, "UNIDADE") + tres
                 + FormataValorDireita(8, 2, num(itens, "VALOR")) + tres
                 + FormataValorDireita(8, 2, num(itens, "VALOR_TOTAL"));
    }
    l << regra;
    l << QStringLiteral("QTD. Total de itens: ") + QString::number(n);
    l << QStringLiteral("Valor dos produtos: ") + FormataValorDireita(10, 2, num(ped, "VALOR"));
    l << QStringLiteral("Valor Desconto....: ") + FormataValorDireita(10, 2, num(ped, "DESCONTO"));
    l << QStringLiteral("Valor Acrescimos..: ") + FormataValorDireita(10, 2, num(ped, "ACRESCIMO"));
    l << QStringLiteral("Valor total NFCe..: ") + FormataValorDireita(10, 2, num(ped, "VALOR_TOTAL"));
    l << QString() << QStringLiteral("FORMA DE PAGAMENTO");
    double troco = 0;
    DataSet &fp = N.CdsPedidoFP;
    for (fp.First(); !fp.Eof(); fp.Next()) {
        l << txt(fp, "DESCRICAO") + QStringLiteral(" - ") + FormataValorDireita(10, 2, num(fp, "VALOR"));
        troco += num(fp, "TROCO");
    }
    if (troco > 0)
        l << QStringLiteral("Valor do troco..: ") + FormataValorDireita(10, 2, troco);
    l << regra;
    l << QStringLiteral("Tributos totais incidentes: ") + FormataValorDireita(10, 2, TDmNorvik::CargaTributariaTotal(ped));
    l << QStringLiteral("Lei federal 12.741/2012") << regra;
    l << QStringLiteral("MD-5:") + (N.PAFECF ? N.PAFECF->gMD5 : QString()) << regra;
    // Environment 2 is the test one; the text then has to say that the document has no fiscal
    // value.
    if (N.sAmbiente == 2)
        l << QStringLiteral("Emitida em ambiente de homologação.") << QStringLiteral("Sem valor fiscal.") << regra;
    l << QStringLiteral("Número: ") + txt(ped, "NUMERO_DOC") + QStringLiteral(" - Série: 001");
    l << QStringLiteral("Emissão: ") + data("DATA_ENTREGA") + QLatin1Char(' ') + hora("HORA_ENTREGA") << regra;
    l << QStringLiteral("Consulte pela chave de acesso em:");
    const QString ufAux = N.CdsConfig.Active() && !N.CdsConfig.IsEmpty() ? txt(N.CdsConfig, "NFE_WS_UF_AUX").trimmed()
                                                                          : QString();
    // The address printed follows the configured state: Amazonas and Rio Grande do Sul have their
    // own, and any other value, or no configuration, gets the national one.
    l << (ufAux == QLatin1String("AM")   ? EnderecoConsultaAM
          : ufAux == QLatin1String("RS") ? EnderecoConsultaRS
                                         : EnderecoConsultaNacional);
    // The key here and the protocol at the end are the order's own columns, so they show something
    // only after the NFC-e's trace has been written to it.
    l << QString() << QStringLiteral("CHAVE DE ACESSO") << txt(ped, "CHAVE_NFE") << regra;
    l << QStringLiteral("CONSUMIDOR");
    if (!RetornaSomenteNumeros(txt(ped, "CNPJCPF")).isEmpty()) {
        l << QStringLiteral("CPF/CNPJ: ") + txt(ped, "CNPJCPF") << txt(ped, "CLIENTE");
        l << txt(ped, "END_ENTREGA") + QStringLiteral(", ") + txt(ped, "NUM_END_ENTREGA") + QStringLiteral(" - ")
                 + txt(ped, "BAIRRO_END_ENTREGA");
        l << txt(ped, "CID_END_ENTREGA") + QStringLiteral(" - ") + txt(ped, "UF_END_ENTREGA") + QStringLiteral(" - ")
                 + QStringLiteral("CEP:") + txt(ped, "CEP_END_ENTREGA");
    } else {
        l << QStringLiteral("CONSUMIDOR NÃO IDENTIFICADO");
    }
    l << regra;
    l << QStringLiteral("Protoculo de autorização");
    l << txt(ped, "PROTOCOLO_NFE") + QLatin1Char(' ') + data("DATA_AUTORIZA") + QLatin1Char(' ') + hora("HORA_AUTORIZA")
      << regra;
    return l;
}
