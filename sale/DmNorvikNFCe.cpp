/*
 * Issues, recovers, cancels and prints the NFC-e of a sale through the NF-e component shared with
 * the device module. EmiteVendaNFCe builds the document from the order, signs it, commits its key
 * and XML with the order, then sends it and sorts the answer. A key whose status is null, in an
 * order without emission type, marks an open outcome, which the recovery methods settle by asking
 * the authority. The steps work on item 0 of the component's document list, so loading another
 * document replaces the current one. AtualizaConfigVuRi supplies the settings that signing,
 * sending and printing use.
 */
#include "sale/DmNorvikNFCe.h"

#include "data/DmClientes.h"
#include "data/DmNorvik.h"
#include "data/DmProdutos.h"
#include "data/EstoquePedido.h"
#include "data/FbStatement.h"
#include "data/Library.h"
#include "data/LibrarySql.h"
#include "data/LibraryText.h"
#include "data/Repeticao.h"
#include "dfe/fdocAuxiliar.h"
#include "dfe/fdocConversao.h"
#include "nfe/danfe/VURiNFeDANFCeFortes.h"
#include "nfe/model/VURiNFeNotasFiscais.h"
#include "nfe/ws/NFeEvento.h"
#include "nfe/ws/VURiNFe.h"
#include "nfe/ws/VURiNFeWebServices.h"
#include "paf/FuncoesPAFECF.h"
#include "platform/FormatBR.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/SystemInfo.h"
#include "sale/EstornoPedido.h"
#include "sale/SqlDaVenda.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cmath>

namespace {

const QString S = QStringLiteral("S");
const QString N_ = QStringLiteral("N");
const QString CRLF = QStringLiteral("\r\n");
const QString kContOffline = QStringLiteral("CONT.OFFLINE");
const QString kPrefixoCancelamento = QStringLiteral("NFeCanc");

Field &campo(const DataSet &ds, const char *nome) { return ds.FieldByName(QLatin1String(nome)); }
QString txt(const DataSet &ds, const char *nome) { return campo(ds, nome).AsString(); }
double num(const DataSet &ds, const char *nome)
{
    const Field &f = campo(ds, nome);
    return f.IsNull() ? 0.0 : f.AsFloat();
}
int inteiro(const DataSet &ds, const char *nome)
{
    const Field &f = campo(ds, nome);
    return f.IsNull() ? 0 : f.AsInteger();
}
bool temLinha(const DataSet &ds) { return ds.Active() && !ds.IsEmpty(); }
Currency c4(double v) { return Currency::fromDouble(v); }
// Rounds to cents before the value becomes Currency: 10.126 turns into 1012.6, rounds to 1013 and
// ends as 10.13. std::round takes halves away from zero, so a negative amount mirrors the positive
// one. c4 above does no rounding of its own and serves quantities and rates.
Currency c2(double v) { return Currency::fromDouble(std::round(v * 100.0) / 100.0); }
QString digitos(const QString &s) { return ExtraiDigitos(s); }
// Reads the digits of a formatted field as a number: a postal code "01001-000" becomes 1001000. A
// text without digits, or with more than an int holds, gives 0, so callers can't tell a missing
// value from a zero.
int inteiroDe(const QString &s)
{
    bool ok = false;
    const int v = digitos(s).toInt(&ok);
    return ok ? v : 0;
}

using sqlvenda::executa;


// Statements that must be there before the authority is asked, whatever is in progress.
void executaJa(const std::function<void()> &corpo)
{
    // Work and commit happen in one transaction of its own, so when this returns the statements
    // are durable. A failing Commit lands in the handler too. An error of the Rollback itself is
    // swallowed, because the caller needs the first exception, which the bare throw passes on
    // unchanged.
    TransacaoBD tr = IniciaTransacao();
    try {
        corpo();
        tr->Commit();
    } catch (...) {
        if (tr && tr->Active()) {
            try {
                tr->Rollback();
            } catch (const Exception &) {
            }
        }
        throw;
    }
}

// The row is keyed by "NFe" and the digits, the form LocalizaXMLBanco searches for. Taking the
// digits first makes a key that already carries the prefix, like the one contingencia passes on,
// end under the same name instead of with a doubled prefix.
void guardaXML(const QString &chave, const QString &xml, const QString &usuario)
{
    executa(QStringLiteral("execute procedure nfe_xml_iu(:Chave,\n:Usuario,\n:Arquivo)"),
            {{QStringLiteral("Chave"), QStringLiteral("NFe") + digitos(chave)},
             {QStringLiteral("Usuario"), usuario},
             {QStringLiteral("Arquivo"), xml}});
}

// Card network names that are brands; an acquirer's name says nothing of the brand.
TpcnBandeiraCartao bandeiraDaRede(const QString &rede)
{
    // The match is on the whole name after trimming and upper-casing: " visa " is recognised,
    // while "VISA ELECTRON" falls through to bcOutros.
    const QString r = rede.trimmed().toUpper();
    if (r == QLatin1String("VISA"))
        return bcVisa;
    if (r == QLatin1String("MASTERCARD") || r == QLatin1String("MASTER"))
        return bcMasterCard;
    if (r == QLatin1String("AMEX") || r == QLatin1String("AMERICAN EXPRESS"))
        return bcAmericanExpress;
    if (r == QLatin1String("SOROCRED"))
        return bcSorocred;
    if (r == QLatin1String("ELO"))
        return bcElo;
    if (r == QLatin1String("HIPERCARD"))
        return bcHipercard;
    if (r == QLatin1String("DINERS") || r == QLatin1String("DINERS CLUB"))
        return bcDinersClub;
    return bcOutros;
}

// The CSOSN of an item of a Simples Nacional company: its own code, else the one that matches
// its tax situation.
TpcnCSOSNIcms csosnDoItem(const QString &csosn, const QString &cst)
{
    bool ok = false;
    // A code of the item's own wins when it can be read and is not the empty one. Otherwise the
    // tax situation decides, without its first digit: "060" leaves 60 and gives csosn500, "010"
    // gives csosn202. The text has to be in the three-digit form for this cut; an empty one counts
    // as 0 and gives csosn102.
    const TpcnCSOSNIcms c = StrToCSOSNIcms(ok, digitos(csosn));
    if (ok && c != csosnVazio)
        return c;
    switch (digitos(cst).mid(1, 2).toInt()) {
    case 10: return csosn202;
    case 30: case 40: return csosn103;
    case 41: return csosn400;
    case 60: return csosn500;
    case 0: case 20: return csosn102;
    default: return csosn900;
    }
}

} // namespace

// --- local settings ----------------------------------------------------------------------------

TConfigNFCeLocal TConfigNFCeLocal::Ler()
{
    // Without the ini file the members keep the defaults of the type. The password is taken
    // exactly as written, whereas paths and names are trimmed, since a blank at its end may belong
    // to it.
    TConfigNFCeLocal c;
    const QString ini = TFuncoesPAF::ArquivoINI();
    if (!QFileInfo::exists(ini))
        return c;
    IniFile f(ini);
    const QString sec = QStringLiteral("NFCE");
    c.SenhaCertificado = f.ReadString(sec, QStringLiteral("SENHA_CERTIFICADO"), QString()).toUtf8();
    c.ArquivoCAs = f.ReadString(sec, QStringLiteral("ARQUIVO_CAS"), QString()).trimmed();
    c.ModuloPKCS11 = f.ReadString(sec, QStringLiteral("MODULO_PKCS11"), QString()).trimmed();
    c.Impressora = f.ReadString(sec, QStringLiteral("IMPRESSORA"), QString()).trimmed();
    c.ArquivoServicos = f.ReadString(sec, QStringLiteral("ARQUIVO_SERVICOS"), QString()).trimmed();
    // The bound of a call is held between 3 and 120 whatever the file says: 0 becomes 3, 500
    // becomes 120, and a missing entry gives 10. AtualizaConfigVuRi multiplies it by 1000 for the
    // component, so an unbounded value could stall the counter for that long.
    c.TempoLimite = qBound(3, f.ReadInteger(sec, QStringLiteral("TEMPO_LIMITE"), 10), 120);
    return c;
}

// --- trace -------------------------------------------------------------------------------------

void GravaTracoNFCe(int pIDPedido, const TDocumentoEmitido &doc)
{
    // The authority's moment in this counter's time (its own offset travels with it).
    const QDateTime quando = doc.DataAutoriza.isValid() ? doc.DataAutoriza.toLocalTime() : QDateTime();
    // An empty StatusNFe is written as null, not as an empty text, because the recovery queries
    // test for null. The date column gets the day at midnight and the time column the full moment;
    // without a valid authorisation moment both are null. No transaction is opened here for the
    // group of statements: EnviaContingencia wraps the call in one so that trace and XML are kept
    // together.
    executa(QStringList{QStringLiteral("update pedido x set x.chave_nfe = :pChave, x.status_nfe = :pStatus,"),
                        QStringLiteral("x.protocolo_nfe = :pProtocolo, x.recibo_nfe = :pRecibo,"),
                        QStringLiteral("x.nfe_tipoemiss = :pTipo, x.num_lote = :pLote, x.arquivo_xml = :pArquivo,"),
                        QStringLiteral("x.data_autoriza = :pData, x.hora_autoriza = :pHora,"),
                        // The sale's own delivery moment stays: a late send does not move it.
                        QStringLiteral("x.data_entrega = coalesce(x.data_entrega, cast(current_date as timestamp)),"),
                        QStringLiteral("x.hora_entrega = coalesce(x.hora_entrega, current_timestamp)"),
                        QStringLiteral("where x.id = :pID")}
                .join(QLatin1Char('\n')),
            {{QStringLiteral("pChave"), doc.Chave},
             {QStringLiteral("pStatus"), doc.StatusNFe.isEmpty() ? QVariant() : QVariant(doc.StatusNFe)},
             {QStringLiteral("pProtocolo"), doc.Protocolo},
             {QStringLiteral("pRecibo"), doc.Recibo},
             {QStringLiteral("pTipo"), doc.TipoEmissao},
             {QStringLiteral("pLote"), doc.Lote},
             {QStringLiteral("pArquivo"), doc.ArquivoXML},
             {QStringLiteral("pData"), quando.isValid() ? QVariant(QDateTime(quando.date(), QTime(0, 0))) : QVariant()},
             {QStringLiteral("pHora"), quando.isValid() ? QVariant(quando) : QVariant()},
             {QStringLiteral("pID"), pIDPedido}});
    // A document without XML leaves the stored one as it is, which is what GravaChaveNFEPedido
    // relies on.
    if (!doc.XML.isEmpty())
        guardaXML(doc.Chave, doc.XML, DmNorvik && DmNorvik->PAFECF ? DmNorvik->PAFECF->gNomeOperador : QString());
}

QString ChaveNormalDaContingencia(const QString &chaveContingencia)
{
    // In the 44 digits, index 34 is the emission type and index 43 the check digit. Turning a 9
    // into 1 lowers the modulo 11 sum by 8 times the weight 2, that is 16, so the last digit has
    // to be computed again over the first 43. The result names the sale's normal document if
    // GerarNFe reused its random code. A text of another length gives an empty string.
    QString d = digitos(chaveContingencia);
    if (d.size() != 44)
        return QString();
    d[34] = QLatin1Char('1');
    int dv = 0;
    if (!CalculaDigitoChave(dv, d.left(43)))
        return QString();
    return d.left(43) + QString::number(dv);
}

// --- module ------------------------------------------------------------------------------------

TDmNorvikNFCe::TDmNorvikNFCe(TDmNorvik &norvik, TDmVuRi &vuri, TVURiNFeDANFCeFortes &danfe)
    : N(norvik), V(vuri), D(danfe)
{
}

TVURiNFe &TDmNorvikNFCe::nfe() const { return ComponenteNFe(V); }
// Without the PAFECF object the name is empty, and queries that filter by it then search for an
// empty counter name.
QString TDmNorvikNFCe::caixa() const { return N.PAFECF ? N.PAFECF->gCaixa : QString(); }
QString TDmNorvikNFCe::operador() const { return N.PAFECF ? N.PAFECF->gNomeOperador : QString(); }

// Takes the settings from the company rows, the local ini file and the program's folder and hands
// them to the component and the DANFE printer. Both receive values, not a link to the rows, so a
// changed setting takes effect when this runs again. The rows are reloaded first because
// CarregaDadosEmpresa and the fields read below come after them.
void TDmNorvikNFCe::AtualizaConfigVuRi()
{
    // 1.
    N.Dados_Empresa(gIDEmpresa);
    N.Dados_Config(gIDEmpresa);
    // The settings as they are now in the configuration row (changed since the login too).
    N.CarregaDadosEmpresa();
    const TConfigNFCeLocal local = TConfigNFCeLocal::Ler();
    TConfiguracoesNFe &c = nfe().Configuracoes();
    // 2. The A1 certificate by its serial number in the folder Certificados/, opened with the
    // password of the local settings (owner-only file), or the token through its module.
    c.Certificados().setNumeroSerie(N.sSerial);
    c.Certificados().setSenha(local.SenhaCertificado);
    // Relative to the program's folder, as the service table is.
    c.Certificados().setArquivoCAs(local.ArquivoCAs.isEmpty() || QFileInfo(local.ArquivoCAs).isAbsolute()
                                       ? local.ArquivoCAs
                                       : Paths::besideProgram(local.ArquivoCAs));
    c.Certificados().setModuloPKCS11(local.ModuloPKCS11);
    // 3.
    c.Geral().setFormaEmissao(N.sFormas >= 1 && N.sFormas <= 9 ? TpcnTipoEmissao(N.sFormas - 1) : teNormal);
    // 4.
    c.Geral().setSalvar(N.sSalvaArq);
    // A blank folder leaves the component's own path untouched, while the PDF path further down
    // falls back to NFCe beside the program. The two may therefore point to different places.
    if (!N.sPathArq.trimmed().isEmpty())
        c.Arquivos().setPathSalvar(N.sPathArq);
    // 5.
    if (!N.sToken.isEmpty()) {
        c.Geral().setIdCSC(N.sIDToken);
        c.Geral().setCSC(N.sToken);
    }
    // 6.
    c.Geral().setModeloDF(moNFe);
    // The model is first set to NF-e and changed for document mode 1, so that switching the mode
    // back and running this again does not leave the former model in the component.
    if (gModoDocumento == 1)
        c.Geral().setModeloDF(moNFCe);
    // 7. Layout 4.00 unless 3.10 (code 2) is chosen: the authorities refuse the older ones.
    c.Geral().setVersaoDF(N.sVersaoDF == 2 ? ve310 : ve400);
    // 8.
    c.Arquivos().setPathSchemas(Paths::besideProgram(QStringLiteral("Schemas")));
    c.Geral().setExibirErroSchema(false);
    c.Geral().setIncluirQRCodeXMLNFCe(true);
    c.Geral().setFormatoAlerta(QStringLiteral("Campo:%DESCRICAO% - %MSG%"));
    if (!local.ArquivoServicos.isEmpty())
        c.Arquivos().setIniServicos(QFileInfo(local.ArquivoServicos).isAbsolute() ? local.ArquivoServicos
                                                                                  : Paths::besideProgram(local.ArquivoServicos));
    // 9.
    QString ufWS = gModoDocumento == 1 && N.sUsarWSAux == S && !N.sUFWSAux.trimmed().isEmpty() ? N.sUFWSAux : N.sUFWS;
    // The state whose web services are used is chosen in three steps: the auxiliary one, if the
    // document mode is 1, its flag is S and it is filled in; else the configured one; and if that
    // is blank, the state of the company's row.
    if (ufWS.trimmed().isEmpty() && temLinha(N.CdsEmpresa))
        ufWS = txt(N.CdsEmpresa, "UF");
    c.WebServices().setUF(ufWS.trimmed());
    // Offsets by the document's state (the machine may run in any zone); dates are made with it.
    c.WebServices().TimeZoneConf().setModoDeteccao(tzPCN);
    // 10.
    c.WebServices().setAmbiente(N.sAmbiente == 0 ? taProducao : taHomologacao);
    // 11.
    c.WebServices().setVisualizar(N.sWSVisualizar == S);
    // 12.
    c.WebServices().setProxyHost(N.sHost);
    c.WebServices().setProxyPort(N.sPorta);
    c.WebServices().setProxyUser(N.sUsuario);
    c.WebServices().setProxyPass(N.sSenhaWS.toUtf8());
    // The bound of one call: beyond it the authority counts as unreachable.
    c.WebServices().setTimeOut(local.TempoLimite * 1000);
    // 13. and 14.
    D.setVURiNFe(&nfe());
    D.setPathPDF(N.sPathArq.trimmed().isEmpty() ? Paths::besideProgram(QStringLiteral("NFCe")) : N.sPathArq);
    D.TipoDANFE = tiNFCe;
    D.ImprimeEmUmaLinha = true;
    D.Sistema = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    D.Usuario = operador();
    D.Impressora = local.Impressora;
    D.MostrarPreview = N.sVisualizaDanfe == S;
    D.NumCopias = 1;
    const DataSet &emp = N.CdsEmpresa;
    // These columns are optional in the table, so FindField is asked before the value is read; a
    // missing column or an empty row set gives an empty text.
    const auto e = [&](const char *col) {
        return temLinha(emp) && emp.FindField(QLatin1String(col)) ? txt(emp, col) : QString();
    };
    D.Fax = e("TELEFAX");
    D.Email = e("EMAIL");
    D.Site = e("SITE");
    D.ImprimirDescPorc = true;
    D.Logo = N.sLogoMarca;
}

int TDmNorvikNFCe::RetornaNumNfe(const QString &pModelo, int pAmbiente)
{
    int n = 0;
    // Numbers are taken, not read: the procedure writes, so it runs in a writing transaction,
    // tried again when another counter takes a number at the same moment (its row held, or its
    // first number inserted just before this one).
    for (int tentativa = 1;; ++tentativa) {
        try {
            RepeteTransacao([&](FbTransaction &tr) {
                FbStatementLease stLease = LibrarySql::conexao().statement(
                    tr, QStringLiteral("select numero_doc from retorna_numero_nfe(:pIDEMpresa,:pModelo,:pAmbiente)"));
                FbStatement &st = *stLease;
                st.setParam(QStringLiteral("pIDEMpresa"), gIDEmpresa);
                st.setParam(QStringLiteral("pModelo"), pModelo);
                st.setParam(QStringLiteral("pAmbiente"), pAmbiente);
                st.Execute(tr);
                // No row gives 0, which GerarNFe refuses; a document cannot go out without a
                // number.
                n = st.Fetch() ? st.value(0).toInt() : 0;
            });
            return n;
        } catch (const EDatabaseError &e) {
            // SQL code -803 is Firebird's duplicate key error, here two counters inserting the
            // first number of the same model at once. The loser goes round again and then finds
            // the row in place. Any other error, or the last permitted attempt, becomes a message
            // for the operator.
            if (e.SqlCode() == -803 && tentativa < kTentativasGravacao)
                continue;
            throw Exception(QStringLiteral("A numeração da NFC-e não foi obtida do banco de dados: ") +
                            MensagemBancoOperador(e) + QLatin1Char('.'));
        }
    }
}

// Rebuilds item 0 of the component from the order, its items, its payments, the company and the
// customer. The result is not signed yet: assinaValida does that. Failures do not leave as
// exceptions of type Exception; they end in false with the text in m_erro. With ContingenciaOff
// the same order becomes an off-line document with its own emission type and justification.
bool TDmNorvikNFCe::GerarNFe(int pID, bool, bool NFCe, bool ContingenciaOff)
{
    m_erro.clear();
    TVURiNFe &c = nfe();
    try {
        // 1.
        const DataSet &emp = N.CdsEmpresa;
        if (!temLinha(emp))
            N.Dados_Empresa(gIDEmpresa);
        const auto E = [&](const char *col) { return temLinha(emp) ? txt(emp, col).trimmed() : QString(); };
        const QString ufAlternada = N.PAFECF ? N.PAFECF->gUFAlternada.trimmed() : QString();
        const QString UF = ufAlternada.isEmpty() ? E("UF") : ufAlternada;
        const QString modelo = NFCe ? QStringLiteral("65") : QStringLiteral("55");
        // 2.
        if (!N.Dados_Pedido(pID, 0))
            throw Exception(QStringLiteral("Pedido %1 não encontrado.").arg(pID));
        N.Dados_PedidoItens(pID);
        N.Dados_PedidoFP(pID, false);
        const int idCliente = inteiro(N.CdsPedidos, "IDCLIENTE");
        if (DmClientes)
            DmClientes->Dados_Contato(idCliente);
        // 3. The number, taken once and kept with the order (a rebuild reuses it).
        if (txt(N.CdsPedidos, "NUMERO_DOC").trimmed().isEmpty()) {
            // sAmbiente counts from 0, with 0 as production, while the numbering counts from 1,
            // hence the + 1. The number is stored padded, 123 as "000123", and the order is read
            // again below because the document takes NUMERO_DOC from the dataset.
            const int numero = RetornaNumNfe(modelo, N.sAmbiente + 1);
            if (numero <= 0)
                throw Exception(QStringLiteral("A numeração da NFC-e não foi obtida do banco de dados."));
            executa(QStringLiteral("update pedido x set x.numero_doc = :pNum where x.id = :pID"),
                    {{QStringLiteral("pNum"), PreencheZerosEsquerda(QString::number(numero), 6)},
                     {QStringLiteral("pID"), pID}});
            N.Dados_Pedido(pID, 0);
        }
        const DataSet &ped = N.CdsPedidos;
        const auto P = [&](const char *col) { return txt(ped, col); };
        // 4.
        c.NotasFiscais().Clear();
        NotaFiscal &nota = c.NotasFiscais().Add();
        TNFe &n = nota.NFe();
        // 5.
        TIde &ide = n.Ide;
        ide.cNF = 0; // drawn at random with the key, never the document's number
        ide.natOp = P("NATOP").trimmed().isEmpty() ? QStringLiteral("VENDA") : P("NATOP").trimmed();
        ide.indPag = N.Dados_ContasPedido(pID, 0) && temLinha(N.CdsContasAux) ? ipPrazo : ipVista;
        ide.modelo = NFCe ? 65 : 55;
        ide.serie = 1;
        ide.nNF = inteiroDe(P("NUMERO_DOC"));
        // The state's clock and, beside it in the document, the state's offset: not the machine's.
        const QDateTime agora = HoraLegalDaUF(UF, QDateTime::currentDateTime());
        // The moment is rebuilt from date, hour, minute and second, which drops the milliseconds
        // and the clock's own zone.
        ide.dEmi = QDateTime(agora.date(), QTime(agora.time().hour(), agora.time().minute(), agora.time().second()));
        if (!NFCe) {
            ide.dSaiEnt = ide.dEmi;
            if (c.Configuracoes().Geral().VersaoDF() != ve310)
                ide.hSaiEnt = ide.dEmi;
        }
        ide.tpNF = tnSaida;
        if (ContingenciaOff) {
            // The off-line document of a sale whose normal one went unanswered keeps that one's
            // random code: the normal key, which the authority may hold, is then known from it.
            QString anterior;
            sqlvenda::consulta(QStringLiteral("select p.chave_nfe from pedido p where p.id = :pID"),
                               {{QStringLiteral("pID"), pID}},
                               [&](FbStatement &st) { anterior = digitos(st.value(0).toString()); });
            // The slices follow the key's layout: model at 20, series at 22, number at 25, random
            // code at 35. The code is reused when the first three agree with the document being
            // built. If they do not, cNF stays 0 and a new code is drawn, and
            // ChaveNormalDaContingencia could then no longer lead from the off-line key to the
            // normal one.
            if (anterior.size() == 44 && anterior.mid(20, 2).toInt() == ide.modelo &&
                anterior.mid(22, 3).toInt() == ide.serie && anterior.mid(25, 9).toInt() == ide.nNF)
                ide.cNF = anterior.mid(35, 8).toInt();
            ide.dhCont = ide.dEmi;
            ide.xJust = QStringLiteral("FALHA TECNICA - FALTA DE CONEXÃO INTERNET");
            ide.tpEmis = teOffLine;
        } else if (N.sFormas >= 1 && N.sFormas <= 9) {
            // The setting counts the emission forms from 1 and the enumeration from 0, so the
            // setting 1 gives its first value. A setting outside 1 to 9 means normal emission.
            ide.tpEmis = TpcnTipoEmissao(N.sFormas - 1);
        } else {
            ide.tpEmis = teNormal;
        }
        ide.tpAmb = N.sAmbiente == 0 ? taProducao : taHomologacao;
        ide.verProc = SystemInfo::programVersion().left(20);
        ide.cUF = UFToCodigoUF(UF);
        if (ide.cUF <= 0)
            throw Exception(QStringLiteral("UF da empresa inválida: \"%1\".").arg(UF));
        ide.cMunFG = inteiroDe(E("COD_MUNICIPIO"));
        ide.finNFe = fnNormal;
        ide.procEmi = peAplicativoContribuinte;
        const QString docCliente = digitos(P("CNPJCPF"));
        if (NFCe) {
            ide.idDest = doInterna;
            ide.tpImp = tiNFCe;
            ide.indFinal = cfConsumidorFinal;
            ide.indPres = pcPresencial;
        } else {
            const QString ufEnt = P("UF_END_ENTREGA").trimmed();
            ide.idDest = ufEnt.isEmpty() || ufEnt == E("UF") ? doInterna : doInterestadual;
            ide.tpImp = tiRetrato;
            // A customer counts as a taxpayer with a company's document, which has more digits
            // than the eleven of a person's, and a state registration. This decides both the
            // final-consumer and the presence fields; the recipient's block further down repeats
            // the same test for its registration.
            const bool contribuinte = docCliente.size() >= 12 && !digitos(P("INSCEST")).isEmpty();
            ide.indFinal = contribuinte ? cfNao : cfConsumidorFinal;
            ide.indPres = contribuinte ? pcNao : pcPresencial;
        }
        // 6.
        TEmit &em = n.Emit;
        // A missing company row gives 0, the value treated as Simples Nacional when the items are
        // built. A code outside 0 to 2 leaves the document's CRT at its default and the items
        // follow the normal regime.
        const int crt = temLinha(emp) ? inteiro(emp, "CRT") : 0;
        if (crt >= 0 && crt <= 2)
            em.CRT = TpcnCRT(crt);
        em.CNPJCPF = digitos(E("CNPJ_CPF"));
        em.IE = digitos(E("INSCRICAO_RG"));
        em.IEST.clear();
        em.xNome = E("RAZAO_SOCIAL");
        em.xFant = E("FANTASIA");
        em.IM = E("INSC_MUNIC");
        em.CNAE = temLinha(emp) && emp.FindField(QStringLiteral("CNAE")) ? digitos(txt(emp, "CNAE")) : QString();
        TenderEmit &ee = em.EnderEmit;
        ee.xLgr = E("ENDERECO");
        ee.nro = E("NUMERO").isEmpty() ? QStringLiteral("SN") : E("NUMERO");
        ee.xCpl = E("COMPLEMENTO");
        ee.xBairro = E("BAIRRO");
        ee.cMun = inteiroDe(E("COD_MUNICIPIO"));
        ee.xMun = E("CIDADE");
        ee.UF = UF;
        ee.CEP = inteiroDe(E("CEP"));
        ee.fone = digitos(E("TELEFONE"));
        ee.cPais = 1058;
        ee.xPais = QStringLiteral("BRASIL");
        // 7. The consumer by the document's digits (an unidentified one carries none).
        TDest &de = n.Dest;
        // Eleven ones are the placeholder document of an unnamed consumer. Like an empty one, it
        // leaves name and document out of the recipient, since the number identifies nobody.
        const bool consumidorPadrao = docCliente.isEmpty() || docCliente == QLatin1String("11111111111");
        if (!consumidorPadrao) {
            de.CNPJCPF = docCliente;
            de.indIEDest = inNaoContribuinte;
            if (!NFCe && docCliente.size() >= 12 && !digitos(P("INSCEST")).isEmpty()) {
                de.indIEDest = inContribuinte;
                de.IE = digitos(P("INSCEST"));
            }
            const DataSet *cli = DmClientes && temLinha(DmClientes->CdsContatos) ? &DmClientes->CdsContatos : nullptr;
            // The name typed in the order comes first; the customer register fills in when the
            // order has none.
            de.xNome = P("CLIENTE").trimmed().isEmpty() && cli ? txt(*cli, "NOME") : P("CLIENTE").trimmed();
            // NFC-e carries the address only when the sale is delivered.
            if (!NFCe && cli) {
                TenderDest &ed = de.EnderDest;
                ed.xLgr = txt(*cli, "ENDERECO");
                ed.nro = txt(*cli, "NUM_END");
                ed.xCpl = txt(*cli, "COMPLEMENTO");
                ed.xBairro = txt(*cli, "BAIRRO_END");
                ed.cMun = inteiroDe(txt(*cli, "CODCIDADE"));
                ed.xMun = txt(*cli, "CIDADE_END");
                ed.UF = txt(*cli, "UF_END");
                ed.CEP = inteiroDe(txt(*cli, "CEP_END"));
                ed.fone = digitos(txt(*cli, "TELEFONE"));
            }
        } else {
            de.indIEDest = inNaoContribuinte;
        }
        // 9. The accountant allowed to fetch the XML.
        if (!digitos(N.sCNPJContador).isEmpty())
            n.autXML.Add().CNPJCPF = digitos(N.sCNPJContador);

        // 10. Items. The gross value, the item's discount and surcharge; the closing's discount
        // or surcharge and the cents left by the item totals spread over the items, so that the
        // document's totals add up to the order's total.
        DataSet &itens = N.CdsPedidoItens;
        DataSet &prod = DmProdutos->CdsProdutos;
        const bool simples = crt == 0;
        const bool cupomECF = inteiro(ped, "COO") >= 1;
        Currency somaProd, somaDesc, somaOutro, somaBC, somaICMS, somaBCST, somaST, somaPIS, somaCOFINS;
        QList<TDetCollectionItem *> dets;
        int nItem = 0;
        // Items whose flag is not exactly N are left out, an empty flag included. nItem counts the
        // ones kept, so the numbering has no gap: if the second of three is cancelled, the third
        // is written as item 2. dets remembers them for the spreading of the closing's difference.
        for (itens.First(); !itens.Eof(); itens.Next()) {
            if (txt(itens, "CANCELADO") != N_)
                continue;
            const int idProduto = inteiro(itens, "IDPRODUTO");
            // This call moves CdsProdutos to the item's product. prod is a reference to that
            // dataset, so code, unit and rate read below belong to this item as long as nothing
            // else loads a product in between.
            if (!DmProdutos->Dados_Produto(idProduto))
                throw Exception(QStringLiteral("Produto %1 do item %2 não encontrado.")
                                    .arg(idProduto)
                                    .arg(inteiro(itens, "NUM_ITEM")));
            TDetCollectionItem &d = n.Det.Add();
            dets << &d;
            TProd &p = d.Prod;
            p.nItem = ++nItem;
            p.cProd = QString::number(idProduto);
            const QString ean = txt(itens, "EAN13").trimmed();
            // A code that fails the GTIN check is left blank instead of failing the whole document
            // for one badly registered product.
            p.cEAN = GTINValido(ean) ? ean : QString();
            p.cEANTrib = p.cEAN;
            p.xProd = txt(itens, "DESCRICAO").trimmed();
            p.NCM = txt(prod, "CODIGO_NCM").trimmed();
            if (prod.FindField(QStringLiteral("COD_CEST")) && !txt(prod, "COD_CEST").trimmed().isEmpty())
                p.CEST = txt(prod, "COD_CEST").trimmed();
            // A sale that already carries a coupon number uses 5929 for its items whatever their
            // own code says; otherwise the item's code is used, with 5102 for a blank one.
            p.CFOP = cupomECF ? QStringLiteral("5929")
                              : (txt(itens, "CFOP").trimmed().isEmpty() ? QStringLiteral("5102") : txt(itens, "CFOP").trimmed());
            p.uCom = txt(prod, "UNIDADE").trimmed().isEmpty() ? QStringLiteral("UN") : txt(prod, "UNIDADE").trimmed();
            p.uTrib = p.uCom;
            p.qCom = c4(num(itens, "QUANTIDADE"));
            p.qTrib = p.qCom;
            p.vUnCom = num(itens, "VALOR");
            p.vUnTrib = p.vUnCom;
            // The gross value is the order's own item total (cut as the order cut it), so the
            // note adds no discount nobody gave and taxes what the customer pays.
            p.vDesc = c2(num(itens, "DESCONTO"));
            p.vOutro = c2(num(itens, "ACRESCIMO"));
            // Works back from the net item total to the gross one. Two units at 10.00 with 1.50
            // off and 0.50 added have a total of 19.00, and 19.00 + 1.50 - 0.50 gives 20.00.
            // Multiplying quantity by price here could differ by a cent from what the order
            // charged.
            p.vProd = c2(TruncaValor(2, num(itens, "VALOR_TOTAL"))) + p.vDesc - p.vOutro;
            somaProd += p.vProd;
            somaDesc += p.vDesc;
            somaOutro += p.vOutro;

            TICMS &icms = d.Imposto.ICMS;
            icms.orig = oeNacional;
            if (simples) {
                icms.CSOSN = csosnDoItem(txt(itens, "CSOSN"), txt(itens, "CST"));
            } else {
                bool ok = false;
                const TpcnCSTIcms cst = StrToCSTIcms(ok, txt(itens, "CST").trimmed().mid(1, 2));
                icms.CST = ok ? cst : cst00;
            }
            icms.modBC = dbiValorOperacao;
            icms.vBC = c2(num(itens, "BASE_ICMS"));
            icms.pICMS = c4(num(prod, "ALIQUOTA_ICMS"));
            icms.vICMS = c2(num(itens, "VALOR_ICMS"));
            icms.modBCST = dbisMargemValorAgregado;
            icms.pMVAST = c4(num(itens, "MVA"));
            icms.vBCST = c2(num(itens, "BASE_ICMS_ST"));
            // The substitution's value is an amount; the item keeps no rate of its own.
            icms.vICMSST = c2(num(itens, "VALOR_ICMS_ST"));
            icms.pICMSST = c4(num(itens, "ALIQ_ICMS_ST"));
            icms.pRedBC = c4(num(itens, "REDUCAO_BASE"));
            // Only the groups that charge the substitution carry its base and value (ICMS60's was
            // charged before): the totals are the items' as the document writes them.
            if (!simples && !(icms.CST == cst10 || icms.CST == cst30 || icms.CST == cst70 || icms.CST == cst90)) {
                icms.vBCST = Currency();
                icms.vICMSST = Currency();
            }
            if (!simples) {
                somaBC += icms.vBC;
                somaICMS += icms.vICMS;
                somaBCST += icms.vBCST;
                somaST += icms.vICMSST;
            }
            const QString cstPis = digitos(txt(itens, "CST_PIS"));
            bool ok = false;
            // A single digit is padded before it is read, "1" becoming "01". A blank or unknown
            // code gives pis99 and leaves base, rate and value out, and the value is then not
            // added to the total either, so that total and items agree. COFINS below works the
            // same way.
            const TpcnCstPis pis = StrToCstPis(ok, cstPis.rightJustified(2, QLatin1Char('0')));
            d.Imposto.PIS.CST = !cstPis.isEmpty() && ok ? pis : pis99;
            if (!cstPis.isEmpty() && ok) {
                d.Imposto.PIS.vBC = c2(num(itens, "BASE_PIS"));
                d.Imposto.PIS.pPIS = c4(num(itens, "ALIQ_PIS"));
                d.Imposto.PIS.vPIS = c2(num(itens, "VALOR_PIS"));
                somaPIS += d.Imposto.PIS.vPIS;
            }
            const QString cstCof = digitos(txt(itens, "CST_COFINS"));
            const TpcnCstCofins cof = StrToCstCofins(ok, cstCof.rightJustified(2, QLatin1Char('0')));
            d.Imposto.COFINS.CST = !cstCof.isEmpty() && ok ? cof : cof99;
            if (!cstCof.isEmpty() && ok) {
                d.Imposto.COFINS.vBC = c2(num(itens, "BASE_COFINS"));
                d.Imposto.COFINS.pCOFINS = c4(num(itens, "ALIQ_COFINS"));
                d.Imposto.COFINS.vCOFINS = c2(num(itens, "VALOR_COFINS"));
                somaCOFINS += d.Imposto.COFINS.vCOFINS;
            }
        }
        if (dets.isEmpty())
            throw Exception(QStringLiteral("O pedido %1 não tem itens para a NFC-e.").arg(pID));
        const Currency total = c2(num(ped, "VALOR_TOTAL"));
        // What the items alone do not explain of the order's total: negative for a discount given
        // at the closing, positive for a surcharge. With three items of 10.00 and a total of 29.00
        // it is -1.00. The first two get 0.33 each by their share of the gross value, and the last
        // gets 1.00 - 0.66 = 0.34, so rounding loses no cent.
        Currency diferenca = total - (somaProd - somaDesc + somaOutro);
        if (diferenca != Currency()) {
            // Spread by the items' gross values; the cents left go to the last item.
            const bool desconto = diferenca < Currency();
            const Currency falta = desconto ? -diferenca : diferenca;
            Currency dado;
            for (int i = 0; i < dets.size(); ++i) {
                TProd &p = dets[i]->Prod;
                Currency parte = i + 1 == dets.size() ? falta - dado
                                                      : c2((falta.toDouble() * p.vProd.toDouble()) / somaProd.toDouble());
                // A discount share is held to what the item still costs after its own discount and
                // surcharge, so no item ends below zero.
                if (desconto && parte > p.vProd + p.vOutro - p.vDesc)
                    parte = p.vProd + p.vOutro - p.vDesc;
                dado += parte;
                (desconto ? p.vDesc : p.vOutro) += parte;
                (desconto ? somaDesc : somaOutro) += parte;
            }
        }
        // 11.
        TICMSTot &t = n.Total.ICMSTot;
        t.vProd = somaProd;
        t.vDesc = somaDesc;
        t.vOutro = somaOutro;
        t.vBC = somaBC;
        t.vICMS = somaICMS;
        t.vBCST = somaBCST;
        t.vST = somaST;
        if (!simples) {
            t.vFrete = c2(num(ped, "VALOR_FRETE"));
            t.vSeg = c2(num(ped, "VALOR_SEGURO"));
        }
        t.vIPI = c2(num(ped, "VALOR_IPI"));
        t.vPIS = somaPIS;
        t.vCOFINS = somaCOFINS;
        t.vNF = t.vProd - t.vDesc + t.vOutro + t.vST + t.vFrete + t.vSeg + t.vIPI;
        t.vTotTrib = c2(TDmNorvik::CargaTributariaTotal(ped));
        // 12.
        n.Transp.modFrete = NFCe ? mfSemFrete : mfContaEmitente;
        // 13. and 14.
        double troco = 0;
        if (NFCe) {
            DataSet &fp = N.CdsPedidoFP;
            for (fp.First(); !fp.Eof(); fp.Next()) {
                // The type chooses the payment code: 0 cash, 1 cheque, 2 card, 6 other, and 3 to 5
                // store credit. Rows with a type outside 0 to 6 are not written. An empty type is
                // read as 0 and therefore counts as cash.
                const int tipo = inteiro(fp, "TIPO_DOCUMENTO");
                if (tipo < 0 || tipo > 6)
                    continue;
                TpagCollectionItem &pg = n.pag.Add();
                const double valor = num(fp, "VALOR");
                switch (tipo) {
                case 0:
                    // What was handed over, and the change given back out of it.
                    pg.tPag = fpDinheiro;
                    // A sale of 42.00 paid with a 50.00 note is written as 50.00 paid and 8.00
                    // change. The change is also added up for the additional information text.
                    pg.vPag = c2(valor);
                    pg.vTroco = c2(num(fp, "TROCO"));
                    troco += num(fp, "TROCO");
                    break;
                case 1: pg.tPag = fpCheque; pg.vPag = c2(valor); break;
                case 2:
                    pg.tPag = txt(fp, "TIPO_TEF").trimmed().compare(QLatin1String("CREDITO"), Qt::CaseInsensitive) == 0
                                  ? fpCartaoCredito
                                  : fpCartaoDebito;
                    pg.vPag = c2(valor);
                    // A filled operator document marks the card payment as integrated and brings
                    // network, authorisation number and operator into the group. Without it, just
                    // the kind of card and the value are written.
                    if (!digitos(txt(fp, "CNPJ_OPERADORA")).isEmpty()) {
                        pg.tpIntegra = tiPagIntegrado;
                        pg.CNPJ = digitos(txt(fp, "CNPJ_OPERADORA"));
                        pg.tBand = bandeiraDaRede(txt(fp, "NOME_REDE"));
                        pg.cAut = txt(fp, "NSU_DOC").trimmed();
                    }
                    break;
                case 6:
                    pg.tPag = fpOutro;
                    pg.xPag = txt(fp, "DESCRICAO").trimmed();
                    pg.vPag = c2(valor);
                    break;
                default: pg.tPag = fpCreditoLoja; pg.vPag = c2(valor); break;
                }
            }
        } else {
            n.Cobr.Fat.nFat = P("NUMERO_DOC");
            n.Cobr.Fat.vOrig = total;
            n.Cobr.Fat.vLiq = total;
        }
        // 15.
        const QString mascara = N.PAFECF && !N.PAFECF->gMascaraDec.isEmpty() ? N.PAFECF->gMascaraDec : QStringLiteral("0.00");
        QString infCpl = QStringLiteral("MD-5: ") + (N.PAFECF ? N.PAFECF->gMD5 : QString()) + CRLF;
        if (cupomECF)
            infCpl += QStringLiteral("Número do COO do cupom: ") + PreencheZerosEsquerda(P("COO"), 6) + CRLF;
        if (troco > 0)
            infCpl += QStringLiteral("Valor do troco: R$") + FormatFloat(mascara, troco) + CRLF;
        infCpl += QStringLiteral("Val Aprox trib. Fed. R$") + FormatFloat(mascara, num(ped, "VAL_CARGA_FED")) +
                  QStringLiteral(" Est. R$") + FormatFloat(mascara, num(ped, "VAL_CARGA_EST")) + QStringLiteral(" Mun. R$") +
                  FormatFloat(mascara, num(ped, "VAL_CARGA_MUN")) + QStringLiteral(" Fonte IBPT") + CRLF;
        if (!NFCe)
            for (const char *col : {"OBSNFE_1", "OBSNFE_2", "OBSNFE_3", "OBSNFE_4"})
                if (!P(col).trimmed().isEmpty())
                    infCpl += P(col).trimmed() + CRLF;
        if (gModoDocumento == 1)
            infCpl += QStringLiteral("OPERADOR: ") + operador() + QStringLiteral(" - Caixa: ") + caixa() + CRLF;
        n.InfAdic.infCpl = infCpl.trimmed();
        n.InfAdic.infAdFisco.clear();
        // 16. The software house of the installation's technical data (written from 4.00 on).
        sqlvenda::consulta(QStringLiteral("select first 1 d.cnpj, d.contato, d.email, d.telefone from dados_tecnicos d "
                                          "order by d.id"),
                           {}, [&](FbStatement &st) {
                               // The columns are read by position, so their order in the select
                               // above is part of the contract with these four lines.
                               n.infRespTec.CNPJ = digitos(st.value(0).toString());
                               n.infRespTec.xContato = st.value(1).toString().trimmed();
                               n.infRespTec.email = st.value(2).toString().trimmed();
                               n.infRespTec.fone = digitos(st.value(3).toString());
                           });
        // The group is optional in the schema but whole when present: a row without the contact,
        // e-mail or phone leaves it out instead of making the document fail its schema.
        if (n.infRespTec.xContato.isEmpty() || n.infRespTec.email.isEmpty() || n.infRespTec.fone.isEmpty()) {
            if (!n.infRespTec.CNPJ.isEmpty())
                Log::aviso(QStringLiteral("NFC-e"),
                           QStringLiteral("Dados técnicos sem contato, e-mail ou telefone: responsável técnico "
                                          "não informado no documento"));
            n.infRespTec = TinfRespTec();
        }
        return true;
    } catch (const Exception &e) {
        // A number already written to the order stays there and the next build takes it again. The
        // component may be left with a half-filled document in item 0, so callers must not go on
        // to sign it after a false.
        m_erro = e.Message();
        return false;
    }
}

// Packs separate values into the structure GravaTracoNFCe expects. XML stays empty, so the stored
// document is not touched.
void TDmNorvikNFCe::GravaChaveNFEPedido(const QString &pChaveNFe, const QString &pProtocol, const QString &pRecibo,
                                        const QString &NumLote, const QString &NomeArqXML, const QString &Status_NFe,
                                        int TipoEmiss, int pIDPedido, const QDateTime &Autoriza)
{
    TDocumentoEmitido d;
    d.NFCe = true;
    d.Chave = pChaveNFe;
    d.Protocolo = pProtocol;
    d.Recibo = pRecibo;
    d.Lote = NumLote;
    d.ArquivoXML = NomeArqXML;
    d.StatusNFe = Status_NFe;
    d.TipoEmissao = TipoEmiss;
    d.DataAutoriza = Autoriza;
    GravaTracoNFCe(pIDPedido, d);
}

bool TDmNorvikNFCe::Grava_CancelamentoNFCe(const QString &ChaveNFe, const QString &Status)
{
    // An event that was not registered cancels nothing.
    const int st = Status.trimmed().toInt();
    if (st != 101 && st != 135 && st != 155)
        return false;
    // The condition on status 100 lets the first call change the row and later ones find nothing,
    // yet those still return true. The key is compared as stored in the order, so it has to be
    // passed in that form. EstornaPedido has to have run before: once the status has changed,
    // VerificaPendentesNFCe no longer sees the order as an unfinished cancellation.
    executa(QStringLiteral("update pedido x set x.cancelado = 'S', x.status_nfe = :pStatus "
                           "where x.chave_nfe = :pChave and x.status_nfe = '100'"),
            {{QStringLiteral("pStatus"), QString::number(st)}, {QStringLiteral("pChave"), ChaveNFe}});
    return true;
}

bool TDmNorvikNFCe::LocalizaXMLBanco(QString &xml, const QString &ChaveNFe)
{
    bool achou = false;
    // The cast gives the parameter its own length, so it does not take the column's. xml keeps its
    // former content when no row is found, and a blank stored text counts as not found; callers
    // must go by the result.
    sqlvenda::consulta(QStringLiteral("select x.arquivo_xml from nfe_xml x where x.chave_nfe = cast(:pChave as varchar(100))"),
             {{QStringLiteral("pChave"), QStringLiteral("NFe") + digitos(ChaveNFe)}}, [&](FbStatement &st) {
                 xml = st.value(0).toString();
                 achou = !xml.trimmed().isEmpty();
             });
    return achou;
}

bool TDmNorvikNFCe::VerificaNFeContingencia()
{
    bool ha = false;
    // A null emission type does not satisfy "<> 1", so orders without a document are left out. The
    // query asks for one row because its mere presence is the answer.
    sqlvenda::consulta(QStringLiteral("select first 1 1 from pedido p where p.nfe_tipoemiss <> 1 and p.chave_nfe is not null "
                            "and p.cancelado = 'N'"),
             {}, [&](FbStatement &) { ha = true; });
    return ha;
}

QList<int> TDmNorvikNFCe::PedidosPendentes()
{
    QList<int> ids;
    // Lists this counter's paid but unconfirmed orders, newest first. A coupon number or an
    // emission type means the sale was already documented in another way or off-line, so both
    // exclude the order. One with a key but a null status is included: its document may have been
    // sent, and EmiteVendaNFCe asks the authority about it first.
    sqlvenda::consulta(QStringLiteral("select p.id from pedido p where p.caixa = cast(:pCaixa as varchar(100)) "
                            "and p.idempresa = :pIDEmpresa and p.confirmada = 'N' and p.cancelado = 'N' "
                            "and (p.coo is null or p.coo <= 0) and p.nfe_tipoemiss is null "
                            "and (coalesce(p.chave_nfe, '') = '' or p.status_nfe is null) "
                            "and exists (select 1 from pedido_formapag f where f.idpedido = p.id) "
                            "order by p.id desc"),
             {{QStringLiteral("pCaixa"), DmNorvik && DmNorvik->PAFECF ? DmNorvik->PAFECF->gCaixa : QString()},
              {QStringLiteral("pIDEmpresa"), gIDEmpresa}},
             [&](FbStatement &st) { ids << st.value(0).toInt(); });
    return ids;
}

QList<int> TDmNorvikNFCe::PedidosContingencia()
{
    QList<int> ids;
    // Type 9 is what contingencia writes; a successful EnviaContingencia writes the configured
    // type over it. There is no filter by counter, so one counter also sends what others of the
    // company issued off-line. The ascending id puts the oldest first.
    sqlvenda::consulta(QStringLiteral("select p.id from pedido p where p.nfe_tipoemiss = 9 and p.chave_nfe is not null "
                            "and p.idempresa = :pIDEmpresa order by p.id"),
             {{QStringLiteral("pIDEmpresa"), gIDEmpresa}}, [&](FbStatement &st) { ids << st.value(0).toInt(); });
    return ids;
}

// --- authority ---------------------------------------------------------------------------------

TDmNorvikNFCe::Situacao TDmNorvikNFCe::consulta(const QString &chave, QString &motivo)
{
    // Expects the document in question to be loaded as item 0, because gravaAutorizada reads the
    // protocol from there after a positive answer. An exception gives Falhou, which must stay
    // apart from Desconhecida: after the first nothing is known and the order waits, after the
    // second EmiteVendaNFCe sends the same document again.
    TNFeConsulta &c = nfe().WebServices().Consulta();
    try {
        c.setNFeChave(digitos(chave));
        c.Executar();
    } catch (const Exception &e) {
        motivo = QStringLiteral("Erro ao tentar consultar a NFCe: ") + textoDaFalha(causaDaFalha(e.Message()), e.Message());
        return Situacao::Falhou;
    }
    motivo = QStringLiteral("%1 - %2").arg(c.cStat).arg(c.XMotivo);
    if (c.cStat == 100 || c.cStat == 150)
        return Situacao::Autorizada;
    if (TVURiNFe::CstatDenegada(c.cStat))
        return Situacao::Denegada;
    if (TVURiNFe::CstatCancelada(c.cStat))
        return Situacao::Cancelada;
    if (c.cStat == 217 || c.cStat == 0)
        return Situacao::Desconhecida;
    return Situacao::Desconhecida;
}

bool TDmNorvikNFCe::assinaValida(QString &erro)
{
    try {
        // The order counts: validation needs the signature in place, and the file is written last
        // so that a document that failed does not reach the folder. An exception of any step, the
        // writing included, gives false with its text.
        NotaFiscal &nota = nfe().NotasFiscais().Items(0);
        nota.Assinar();
        nota.Validar();
        if (N.sSalvaArq)
            nota.GravarXML();
    } catch (const Exception &e) {
        erro = e.Message();
        return false;
    }
    return true;
}

void TDmNorvikNFCe::liberaMarca(int idPedido, bool novoNumero, bool recusada)
{
    // Nothing of this document exists at the authority (refused) or it exists denied: the order is
    // pending again. A refused document's kept XML goes; a denied one's stays with the authority's.
    executaJa([&] {
        // The delete has to come before the update: it finds the XML through the order's key,
        // which the update sets to null. Both are in one transaction, so the order cannot keep a
        // key whose XML is gone.
        if (recusada)
            executa(QStringLiteral("delete from nfe_xml x where x.chave_nfe = (select 'NFe' || p.chave_nfe from pedido p "
                                   "where p.id = :pID)"),
                    {{QStringLiteral("pID"), idPedido}});
        // With novoNumero the number is cleared as well, and GerarNFe takes another at the next
        // attempt. Otherwise the number stays and the new document reuses it. A null key also
        // takes the order out of the query of VerificaPendentesNFCe.
        executa(novoNumero ? QStringLiteral("update pedido x set x.chave_nfe = null, x.numero_doc = null where x.id = :pID")
                           : QStringLiteral("update pedido x set x.chave_nfe = null where x.id = :pID"),
                {{QStringLiteral("pID"), idPedido}});
    });
}

double TDmNorvikNFCe::trocoDoPedido(int idPedido)
{
    double t = 0;
    sqlvenda::consulta(QStringLiteral("select coalesce(sum(f.troco), 0) from pedido_formapag f where f.idpedido = :pID"),
             {{QStringLiteral("pID"), idPedido}}, [&](FbStatement &st) { t = st.value(0).toDouble(); });
    return t;
}

// Needs item 0 with the authority's protocol in procNFe, filled by a send or a consultation.
// Emitido is set before the database is touched, since the document exists at the authority
// whatever happens next. If recording fails, the result is marked Pendente and the key with its
// null status stays in the order, so the next check asks again and records the sale without a
// second document.
bool TDmNorvikNFCe::gravaAutorizada(int idPedido, TResultadoVenda &r, const QString &lote, bool semArquivo)
{
    NotaFiscal &nota = nfe().NotasFiscais().Items(0);
    const TProcNFe &proc = nota.NFe().procNFe;
    r.Emitido = true;
    r.Chave = nota.NumID();
    r.Numero = QString::number(nota.NFe().Ide.nNF);
    if (AntesDaGravacao)
        AntesDaGravacao(idPedido);
    TDocumentoEmitido doc;
    doc.NFCe = true;
    doc.Modelo = QStringLiteral("65");
    doc.Numero = r.Numero;
    doc.Chave = r.Chave;
    doc.Protocolo = proc.nProt;
    // When the send brought no receipt number, the protocol takes its place, so the column is not
    // left empty.
    doc.Recibo = nfe().WebServices().Enviar().Recibo.isEmpty() ? proc.nProt : nfe().WebServices().Enviar().Recibo;
    doc.Lote = lote;
    // No file name: the file is written again later from the stored document.
    doc.ArquivoXML = semArquivo ? QString() : nota.NomeArq;
    doc.StatusNFe = QString::number(proc.cStat);
    // The trace keeps the form as configured, counted from 1, and 1 for a setting out of range.
    // This is what separates it from the fixed 9 of the off-line documents.
    doc.TipoEmissao = N.sFormas >= 1 && N.sFormas <= 9 ? N.sFormas : 1;
    doc.DataAutoriza = proc.dhRecbto;
    doc.XML = nota.XMLOriginal();
    doc.RegistroA2 = true;
    doc.TipoRegistroA2 = 3;
    TDmNorvikSAT sat(N, V);
    QString erro;
    if (!sat.GravaVendaEmitida(idPedido, doc, erro, &r.Mensagens)) {
        r.Pendente = true;
        r.Mensagens << QStringLiteral("A NFC-e %1 foi autorizada e será gravada assim que o banco de dados voltar (%2). "
                                      "Nenhum novo documento será emitido antes disso: use a opção de pendentes.")
                           .arg(r.Chave, erro);
        return false;
    }
    r.Gravado = true;
    r.Pendente = false;
    return true;
}

// Called by envia when a new document got no answer. GerarNFe replaces item 0 by the off-line
// version with the same number, which is signed, recorded as a finished sale and printed, without
// being sent. If building or signing fails, liberaMarca clears the key but keeps number and stored
// XML, and the order is open again.
void TDmNorvikNFCe::contingencia(int idPedido, const QString &lote, TResultadoVenda &r)
{
    // 18. The same sale as an off-line document; the normal one stays kept under its own key.
    if (!GerarNFe(idPedido, false, true, true)) {
        r.Mensagens << QStringLiteral("A NFC-e de contingência não pôde ser gerada: ") + m_erro;
        liberaMarca(idPedido, false);
        return;
    }
    NotaFiscal &nota = nfe().NotasFiscais().Items(0);
    if (N.CdsEmpresa.Active() && txt(N.CdsEmpresa, "UF").trimmed() == QLatin1String("MS")) {
        nota.NFe().Ide.dhCont = QDateTime::currentDateTime();
        nota.NFe().Ide.xJust = QStringLiteral("FALHA TECNICA - FALTA DE CONEXÃO INTERNET");
    }
    QString erro;
    if (!assinaValida(erro)) {
        r.Mensagens << QStringLiteral("A NFC-e de contingência não pôde ser assinada e validada: ") + erro;
        liberaMarca(idPedido, false);
        return;
    }
    r.Emitido = true;
    r.Contingencia = true;
    r.Chave = nota.NumID();
    r.Numero = QString::number(nota.NFe().Ide.nNF);
    // StatusNFe is left empty on purpose of the search: it becomes null, and with type 9 the order
    // appears in PedidosContingencia until it is sent. The key carries the "NFe" prefix here,
    // unlike that of an authorised document, so readers of the column take its digits first.
    TDocumentoEmitido doc;
    doc.NFCe = true;
    doc.Modelo = QStringLiteral("65");
    doc.Numero = r.Numero;
    doc.Chave = QStringLiteral("NFe") + r.Chave;
    doc.Protocolo = kContOffline;
    doc.Recibo = kContOffline;
    doc.Lote = lote;
    doc.ArquivoXML = nota.NomeArq;
    doc.TipoEmissao = 9;
    doc.XML = nota.XMLOriginal();
    doc.RegistroA2 = true;
    doc.TipoRegistroA2 = 3;
    TDmNorvikSAT sat(N, V);
    if (!sat.GravaVendaEmitida(idPedido, doc, erro, &r.Mensagens)) {
        // Taken back because an off-line document that was not recorded does not exist anywhere
        // else: nobody received it, and nothing may be printed for it.
        r.Emitido = false;
        r.Mensagens << QStringLiteral("A NFC-e de contingência não foi gravada: ") + erro;
        return;
    }
    r.Gravado = true;
    r.Mensagens << QStringLiteral("A SEFAZ não respondeu: a NFC-e foi emitida em contingência off-line e será "
                                  "enviada quando a SEFAZ responder.");
    imprimeDANFEDevido(idPedido, nota.NFe(), r.Mensagens);
}

TDmNorvikNFCe::Falha TDmNorvikNFCe::causaDaFalha(const QString &erro)
{
    // Reads the state the connection keeps of its last call, so it has to be asked before another
    // request is made. An HTTP status other than 0 proves that a server answered; a SOAP fault is
    // then told from a plain server error by the text. What remains is divided into a refused
    // secure connection and silence, and silence alone opens the way to contingency.
    TDFeSSL &ssl = nfe().SSL();
    const int http = ssl.HTTPResultCode();
    const int curl = ssl.InternalErrorCode();
    if (http != 0)
        return erro.contains(QLatin1String("Falha SOAP")) ? Falha::FalhaSOAP : Falha::ErroServidor;
    // The handshake refused (the client certificate, the server's), or an alert in its place.
    const QString e = erro.toLower();
    // These are libcurl's codes for a failed TLS handshake, the client certificate, the cipher,
    // the server's certificate and its issuer. The texts cover the cases in which the refusal
    // arrives under another code, such as a TLS alert.
    if (curl == 35 || curl == 58 || curl == 59 || curl == 60 || curl == 83 || e.contains(QLatin1String("alert")) ||
        e.contains(QLatin1String("certificado do servidor")) || e.contains(QLatin1String("nome do servidor")))
        return Falha::ConexaoRecusada;
    return Falha::SemResposta;
}

QString TDmNorvikNFCe::textoDaFalha(Falha f, const QString &erro)
{
    const QString e = erro.trimmed();
    switch (f) {
    case Falha::ConexaoRecusada:
        return QStringLiteral("A SEFAZ recusou a conexão segura: o certificado digital foi recusado ou o do servidor "
                              "não é confiável (%1).")
            .arg(e);
    case Falha::ErroServidor:
        return QStringLiteral("O servidor da SEFAZ respondeu com erro (%1).").arg(e);
    case Falha::FalhaSOAP:
        return QStringLiteral("A SEFAZ recusou o pedido: %1").arg(e);
    case Falha::SemResposta:
        break;
    }
    return QStringLiteral("A SEFAZ não respondeu (%1).").arg(e);
}

bool TDmNorvikNFCe::gravaDuplicada(int idPedido, const QString &chave, TResultadoVenda &r)
{
    // The authority already holds this very key: what it recorded is asked for and recorded.
    QString motivo;
    // Both conditions are needed: the answer says authorised, and item 0 must carry the
    // confirmation from which gravaAutorizada takes the protocol. True means that the authority
    // confirmed the document; whether the sale reached the database is told by r.Gravado.
    if (consulta(chave, motivo) == Situacao::Autorizada && nfe().NotasFiscais().Items(0).Confirmada()) {
        if (gravaAutorizada(idPedido, r, QString()))
            imprimeDANFEDevido(idPedido, nfe().NotasFiscais().Items(0).NFe(), r.Mensagens);
        return true;
    }
    r.Pendente = true;
    r.Mensagens << QStringLiteral("A SEFAZ diz que a NFC-e %1 já foi recebida (204), mas a consulta não a confirmou "
                                  "(%2). Ela será consultada no próximo F4 e na abertura da tela.")
                       .arg(chave, motivo);
    return false;
}

// Sends item 0, whose key and XML must already be committed with the order. The answer is judged
// from the most certain to the least: document authorised, already received, denied, rejected,
// batch refused, no answer. The mark is released where the document cannot become valid; where
// that is open, the key stays and the order remains pending. novo tells a first send from a
// repeated one.
TResultadoVenda TDmNorvikNFCe::envia(int idPedido, const QString &chave, bool novo)
{
    TResultadoVenda r;
    r.IDPedido = idPedido;
    TVURiNFe &c = nfe();
    const QString lote = QString::number(c.GerarLote());
    r.Enviado = true;
    bool enviado = false;
    QString erro;
    try {
        enviado = c.Enviar(lote, false, false);
    } catch (const Exception &e) {
        // An exception does not settle the outcome. It may come after the authority has
        // authorised, for instance when the file cannot be written, so the text is kept and the
        // document itself is examined next.
        erro = e.Message();
    }
    NotaFiscal &nota = c.NotasFiscais().Items(0);
    const int cStat = nota.NFe().procNFe.cStat;
    if (nota.Confirmada()) {
        // Authorised: recorded from the answer whatever happened to its file on disk.
        const bool semArquivo = !enviado && c.Configuracoes().Arquivos().Salvar();
        if (gravaAutorizada(idPedido, r, lote, semArquivo))
            imprimeDANFEDevido(idPedido, nota.NFe(), r.Mensagens);
        if (semArquivo && r.Gravado)
            r.Mensagens << QStringLiteral("A NFC-e %1 foi autorizada e gravada, mas o seu arquivo XML não foi salvo (%2). "
                                          "Ele será salvo novamente em seguida.")
                               .arg(r.Chave, erro.trimmed());
        return r;
    }
    if (cStat == 204) {
        gravaDuplicada(idPedido, chave, r);
        return r;
    }
    if (nota.Denegada() || TVURiNFe::CstatDenegada(cStat)) {
        // The number is spent at the authority: a new sale of this order takes another one.
        liberaMarca(idPedido, true);
        r.Mensagens << QStringLiteral("NFC-e denegada pela SEFAZ (%1 - %2). A venda não foi gravada.")
                           .arg(cStat)
                           .arg(nota.Msg());
        return r;
    }
    if (cStat != 0) {
        // A number another key already took there (539) cannot be used again.
        liberaMarca(idPedido, cStat == 539, true);
        // Passed on so that EmiteVendaNFCe can recognise 539 and start once more with another
        // number.
        r.CodigoRetorno = cStat;
        r.Mensagens << QStringLiteral("NFC-e rejeitada pela SEFAZ (%1 - %2). A venda não foi gravada.")
                           .arg(cStat)
                           .arg(nota.Msg());
        return r;
    }
    const TNFeRecepcao &env = c.WebServices().Enviar();
    // 103, 104 and 105 say that the batch was received, processed or is in progress, so the
    // document may still be decided; 0 means no batch answer at all. Any other status refuses the
    // batch as a whole.
    if (env.cStat != 0 && env.cStat != 103 && env.cStat != 104 && env.cStat != 105) {
        // The batch itself was refused: nothing of it was taken.
        liberaMarca(idPedido, false, true);
        r.Mensagens << QStringLiteral("NFC-e rejeitada pela SEFAZ (%1 - %2). A venda não foi gravada.")
                           .arg(env.cStat)
                           .arg(env.xMotivo);
        return r;
    }
    if (env.cStat == 0) {
        const Falha f = causaDaFalha(erro);
        qWarning("Envio da NFC-e sem protocolo (causa %d, HTTP %d, transporte %d): %s", int(f), nfe().SSL().HTTPResultCode(),
                 nfe().SSL().InternalErrorCode(), qPrintable(erro));
        // Contingency is for a first send. A repeated one that meets silence passes the tests
        // below and ends as pending under its old key, since it may have been received the first
        // time.
        if (f == Falha::SemResposta && novo) {
            // The authority could not be reached within the bound: off-line contingency. The cause
            // (an unknown server, a time-out) is shown nowhere else: support needs it.
            Log::aviso(QStringLiteral("NFC-e"), QStringLiteral("Pedido %1 sem resposta da SEFAZ, emitido em contingência off-line: %2")
                                                    .arg(idPedido)
                                                    .arg(erro.isEmpty() ? QStringLiteral("sem detalhe da comunicação") : erro));
            r.Mensagens.clear();
            contingencia(idPedido, lote, r);
            // When contingency failed too, the cause that led to it is put in front, so that the
            // operator reads both in the order in which they happened.
            if (!r.Gravado && !r.Mensagens.isEmpty())
                r.Mensagens.prepend(erro);
            return r;
        }
        if (f == Falha::ConexaoRecusada) {
            // Nothing reached the authority: the sale stays open as it was.
            liberaMarca(idPedido, false, true);
            r.Mensagens << textoDaFalha(f, erro) + QStringLiteral(" A venda não foi gravada.");
            return r;
        }
        if (f != Falha::SemResposta) {
            // The authority answered without taking the batch: the same document goes again at
            // the next F4, after asking for it.
            r.Mensagens << textoDaFalha(f, erro) + QStringLiteral(" A venda não foi gravada; o pedido continua aberto.");
            return r;
        }
    }
    // Taken by the authority (or maybe taken) and no answer for the document: it is asked for
    // before anything is sent again.
    r.Pendente = true;
    const Falha f = causaDaFalha(erro);
    r.Mensagens << QStringLiteral("A NFC-e %1 foi enviada e a resposta da SEFAZ não chegou. %2 Ela será consultada no "
                                  "próximo F4 e na abertura da tela.")
                       .arg(chave, textoDaFalha(f, erro));
    return r;
}

QStringList TDmNorvikNFCe::RegravaArquivosXML()
{
    QStringList msgs;
    TVURiNFe &c = nfe();
    if (!c.Configuracoes().Arquivos().Salvar())
        return msgs;
    QList<std::pair<int, QString>> faltam;
    // A blank path with status 100 is what gravaAutorizada leaves when the file could not be
    // saved. At most twenty orders are taken per call, which bounds the time spent, and the rest
    // follow in later calls.
    sqlvenda::consulta(QStringLiteral("select first 20 p.id, p.chave_nfe from pedido p where p.idempresa = :pIDEmpresa "
                                      "and p.status_nfe = '100' and coalesce(p.arquivo_xml, '') = '' "
                                      "and p.chave_nfe is not null order by p.id"),
                       {{QStringLiteral("pIDEmpresa"), gIDEmpresa}},
                       [&](FbStatement &st) { faltam.append({st.value(0).toInt(), st.value(1).toString().trimmed()}); });
    for (const auto &[id, chave] : faltam) {
        QString xml;
        if (!LocalizaXMLBanco(xml, chave))
            continue;
        try {
            // Uses the shared document list and leaves it empty, so this must not run between the
            // building and the sending of a sale. The path is stored after the file is written: if
            // the write fails, the column stays blank and the order is found again. The first
            // failure ends the loop, as the next file would go to the same folder.
            c.NotasFiscais().Clear();
            c.NotasFiscais().LoadFromString(xml, false);
            NotaFiscal &nota = c.NotasFiscais().Items(0);
            nota.GravarXML();
            executaJa([&] {
                executa(QStringLiteral("update pedido x set x.arquivo_xml = :pArquivo where x.id = :pID"),
                        {{QStringLiteral("pArquivo"), nota.NomeArq}, {QStringLiteral("pID"), id}});
            });
        } catch (const Exception &e) {
            msgs << QStringLiteral("O arquivo XML da NFC-e %1 ainda não pôde ser salvo: %2").arg(chave, e.Message());
            break;
        }
    }
    c.NotasFiscais().Clear();
    return msgs;
}

// Can be called again for the same order without issuing twice: a confirmed sale returns its key
// at once, and a sale with an open outcome is first cleared up with the authority. A new document
// is built when neither applies.
TResultadoVenda TDmNorvikNFCe::EmiteVendaNFCe(int pIDPedido)
{
    TResultadoVenda r;
    r.IDPedido = pIDPedido;
    if (!N.Dados_Pedido(pIDPedido, 0)) {
        r.Mensagens << QStringLiteral("Pedido %1 não encontrado.").arg(pIDPedido);
        return r;
    }
    if (txt(N.CdsPedidos, "CONFIRMADA") == S) {
        r.Emitido = r.Gravado = true;
        r.Chave = txt(N.CdsPedidos, "CHAVE_NFE");
        return r;
    }
    TVURiNFe &c = nfe();
    const QString anterior = digitos(txt(N.CdsPedidos, "CHAVE_NFE"));
    // A complete key with a null status means that the document was committed and perhaps sent,
    // with no answer recorded.
    if (anterior.size() == 44 && campo(N.CdsPedidos, "STATUS_NFE").IsNull()) {
        // Sent before: the authority is asked first; unknown there, the same document goes again.
        QString xml;
        // Without the stored XML the same document can neither be sent again nor recorded, so the
        // mark is cleared and a new one is built under the same number.
        if (!LocalizaXMLBanco(xml, anterior)) {
            liberaMarca(pIDPedido, false);
        } else {
            c.NotasFiscais().Clear();
            try {
                c.NotasFiscais().LoadFromString(xml, false);
            } catch (const Exception &e) {
                r.Mensagens << QStringLiteral("A NFC-e %1 guardada não pôde ser lida: %2").arg(anterior, e.Message());
                r.Pendente = true;
                return r;
            }
            QString motivo;
            switch (consulta(anterior, motivo)) {
            case Situacao::Autorizada:
                if (gravaAutorizada(pIDPedido, r, QString()))
                    imprimeDANFEDevido(pIDPedido, c.NotasFiscais().Items(0).NFe(), r.Mensagens);
                return r;
            case Situacao::Denegada:
                liberaMarca(pIDPedido, true);
                r.Mensagens << QStringLiteral("NFC-e denegada pela SEFAZ (%1). A venda não foi gravada.").arg(motivo);
                return r;
            case Situacao::Cancelada:
                r.Pendente = true;
                r.Mensagens << QStringLiteral("A NFC-e %1 consta cancelada na SEFAZ (%2); o pedido continua pendente.")
                                   .arg(anterior, motivo);
                return r;
            case Situacao::Falhou:
                r.Pendente = true;
                r.Mensagens << motivo << QStringLiteral("O pedido continua pendente.");
                return r;
            case Situacao::Desconhecida:
                // The stored document goes out unchanged, so if the first send did arrive after
                // all, the authority recognises the key and answers 204 instead of accepting a
                // second sale. The false keeps this send from turning into a contingency.
                return envia(pIDPedido, anterior, false);
            }
        }
        // Reached when the mark was cleared for want of the XML; the dataset still holds the old
        // key and has to be read again.
        N.Dados_Pedido(pIDPedido, 0);
    }

    r = emiteNovoDocumento(pIDPedido);
    if (r.CodigoRetorno == 539 && !r.Gravado && !r.Pendente) {
        // The number is another key's at the authority: the same sale goes at once with a new one.
        const QStringList antes = r.Mensagens;
        // Read before the second build, which replaces item 0 and with it the refused number.
        // envia has cleared NUMERO_DOC for this status, so the new build takes another one. The
        // second result is final: a further 539 is reported and not tried again here.
        const int numero = nfe().NotasFiscais().Count() > 0 ? nfe().NotasFiscais().Items(0).NFe().Ide.nNF : 0;
        N.Dados_Pedido(pIDPedido, 0);
        r = emiteNovoDocumento(pIDPedido);
        r.Mensagens = (r.Gravado ? QStringList{QStringLiteral("O número %1 já consta na SEFAZ com outra chave (539): a NFC-e "
                                                              "foi emitida de novo com o número %2.")
                                                   .arg(numero)
                                                   .arg(r.Numero)}
                                 : antes) +
                      r.Mensagens;
    }
    return r;
}

TResultadoVenda TDmNorvikNFCe::emiteNovoDocumento(int pIDPedido)
{
    TResultadoVenda r;
    r.IDPedido = pIDPedido;
    TVURiNFe &c = nfe();
    // 15-16. A new document, signed and validated before anything is kept or sent.
    if (!GerarNFe(pIDPedido, false, true, false)) {
        r.Mensagens << QStringLiteral("A NFC-e não pôde ser gerada: ") + m_erro;
        return r;
    }
    QString erro;
    if (!assinaValida(erro)) {
        r.Mensagens << QStringLiteral("A NFC-e não pôde ser assinada e validada: ") + erro;
        return r;
    }
    NotaFiscal &nota = c.NotasFiscais().Items(0);
    const QString chave = nota.NumID();
    // The stock checked under lock and the document kept with the order before the authority
    // sees it: from here on this sale is never issued a second time.
    try {
        // Stock check, key and XML share one transaction, so the mark exists with its document or
        // not at all. The body may run more than once after a conflict, which is why it just
        // reads, locks and writes the same values again. A shortage leaves by exception and undoes
        // the work before anything is sent.
        RepeteTransacao([&](FbTransaction &) {
            if (gEstoqueNegativo == N_) {
                QString falta;
                if (!EstoqueDisponivelPedido(pIDPedido, falta))
                    throw EEstoqueInsuficiente(falta);
            } else {
                // A stock row another counter holds is met here, before the authority hears of it.
                BloqueiaEstoquePedido(pIDPedido);
            }
            // Setting the status to null together with the key is what makes this the mark of an
            // open outcome. From this commit on, a crash or a power cut leads to a question to the
            // authority and not to a second document.
            executa(QStringLiteral("update pedido x set x.chave_nfe = :pChave, x.status_nfe = null where x.id = :pID"),
                    {{QStringLiteral("pChave"), chave}, {QStringLiteral("pID"), pIDPedido}});
            guardaXML(chave, nota.XMLOriginal(), operador());
        });
    } catch (const EEstoqueInsuficiente &e) {
        r.Mensagens << e.Message();
        N.Dados_Pedido(pIDPedido, 0);
        return r;
    } catch (const EDatabaseError &e) {
        r.Mensagens << QStringLiteral("A NFC-e não foi enviada: ") + MensagemBancoOperador(e) + QLatin1Char('.');
        return r;
    }
    // 17.
    return envia(pIDPedido, chave, true);
}

QList<TResultadoVenda> TDmNorvikNFCe::VerificaPendentesNFCe()
{
    QList<int> ids;
    // Finds this counter's orders with an open outcome; off-line sales have an emission type and
    // are left out. The "+ 0" in the ordering keeps Firebird from walking the index of the id for
    // it. The ids are collected first, because the loop below changes the columns the query
    // filters by.
    sqlvenda::consulta(QStringLiteral("select p.id from pedido p where p.caixa = cast(:pCaixa as varchar(100)) "
                            "and p.idempresa = :pIDEmpresa and p.confirmada = 'N' and p.cancelado = 'N' "
                            "and coalesce(p.chave_nfe, '') <> '' and p.status_nfe is null and p.nfe_tipoemiss is null "
                            "order by p.id + 0"),
             {{QStringLiteral("pCaixa"), caixa()}, {QStringLiteral("pIDEmpresa"), gIDEmpresa}},
             [&](FbStatement &st) { ids << st.value(0).toInt(); });
    QList<TResultadoVenda> lista;
    TVURiNFe &c = nfe();
    for (int id : ids) {
        TResultadoVenda r;
        r.IDPedido = id;
        QString chave;
        sqlvenda::consulta(QStringLiteral("select p.chave_nfe from pedido p where p.id = :pID"), {{QStringLiteral("pID"), id}},
                 [&](FbStatement &st) { chave = digitos(st.value(0).toString()); });
        QString xml;
        // A damaged key or a missing XML leaves nothing to ask about or send, so the mark is
        // cleared and the order can be issued anew under its number.
        if (chave.size() != 44 || !LocalizaXMLBanco(xml, chave)) {
            liberaMarca(id, false);
            lista << r;
            continue;
        }
        try {
            c.NotasFiscais().Clear();
            c.NotasFiscais().LoadFromString(xml, false);
        } catch (const Exception &e) {
            r.Pendente = true;
            r.Mensagens << QStringLiteral("A NFC-e %1 do pedido %2 guardada não pôde ser lida: %3").arg(chave).arg(id).arg(e.Message());
            lista << r;
            continue;
        }
        QString motivo;
        switch (consulta(chave, motivo)) {
        case Situacao::Autorizada:
            if (gravaAutorizada(id, r, QString()))
                imprimeDANFEDevido(id, c.NotasFiscais().Items(0).NFe(), r.Mensagens);
            break;
        case Situacao::Denegada:
            liberaMarca(id, true);
            r.Mensagens << QStringLiteral("A NFC-e do pedido %1 foi denegada pela SEFAZ (%2): a venda não foi gravada.")
                               .arg(id)
                               .arg(motivo);
            break;
        // Unlike EmiteVendaNFCe, this check does not send the document again. It reports it and
        // leaves the mark, so sending stays a decision of the operator.
        case Situacao::Desconhecida:
            r.Pendente = true;
            r.Mensagens << QStringLiteral("A NFC-e %1 do pedido %2 não consta na SEFAZ (%3): o pedido continua pendente "
                                          "e a mesma NFC-e será reenviada pela opção de pendentes.")
                               .arg(chave)
                               .arg(id)
                               .arg(motivo);
            break;
        case Situacao::Cancelada:
        case Situacao::Falhou:
            r.Pendente = true;
            r.Mensagens << QStringLiteral("O pedido %1 continua pendente: %2").arg(id).arg(motivo);
            break;
        }
        lista << r;
    }
    // Cancellations the authority registered and that were not recorded.
    QList<std::pair<int, QString>> cancelados;
    // CancelaNFCe stores the authority's receipt under "NFeCanc" plus the key before it reverses
    // the sale. Such a row beside an order still at status 100 therefore shows that the reversal
    // or its recording did not finish.
    sqlvenda::consulta(QStringLiteral("select p.id, p.chave_nfe from pedido p where p.idempresa = :pIDEmpresa "
                            "and p.status_nfe = '100' and exists (select 1 from nfe_xml x where x.chave_nfe = '%1' "
                            "|| p.chave_nfe)")
                 .arg(kPrefixoCancelamento),
             {{QStringLiteral("pIDEmpresa"), gIDEmpresa}},
             [&](FbStatement &st) { cancelados.append({st.value(0).toInt(), st.value(1).toString().trimmed()}); });
    for (const auto &[id, chave] : cancelados) {
        TResultadoVenda r;
        r.IDPedido = id;
        QString erro;
        int usuario = 0;
        sqlvenda::consulta(QStringLiteral("select coalesce(p.idusuariocanc, 0) from pedido p where p.id = :pID"),
                 {{QStringLiteral("pID"), id}}, [&](FbStatement &st) { usuario = st.value(0).toInt(); });
        QString status = QStringLiteral("135");
        QString guardado;
        sqlvenda::consulta(QStringLiteral("select x.arquivo_xml from nfe_xml x where x.chave_nfe = cast(:pChave as varchar(100))"),
                 {{QStringLiteral("pChave"), kPrefixoCancelamento + chave}},
                 [&](FbStatement &st) { guardado = st.value(0).toString(); });
        // The status is taken from inside the retEvento element, since the text may hold others
        // outside it. "<retEvento" is left open because attributes can follow. When the stored
        // text has no such element, 135 from above stays.
        const QString cs = ExtraiTextoEntre(ExtraiTextoEntre(guardado, QStringLiteral("<retEvento"), QStringLiteral("</retEvento>")),
                                            QStringLiteral("<cStat>"), QStringLiteral("</cStat>"));
        if (!cs.isEmpty())
            status = cs;
        // The reversal comes first and the status last. If the first fails, the order remains at
        // 100 and the next check finds it again; in the opposite order it would disappear from the
        // query with the sale not reversed.
        if (EstornaPedido(id, usuario, false, erro) && Grava_CancelamentoNFCe(chave, status))
            r.Mensagens << QStringLiteral("O cancelamento da NFC-e %1 (pedido %2), registrado na SEFAZ, foi concluído.")
                               .arg(chave)
                               .arg(id);
        else
            r.Mensagens << QStringLiteral("A NFC-e %1 (pedido %2) está cancelada na SEFAZ, mas o estorno não pôde ser "
                                          "gravado: %3")
                               .arg(chave)
                               .arg(id)
                               .arg(erro);
        lista << r;
    }
    return lista;
}

// Settles an off-line sale with the authority. It looks first for the sale's normal document, then
// for the off-line one, and sends the latter only if the authority does not know it. In each case
// the order's trace is replaced by that of the document found authorised. The sale itself, its
// stock and its payments are not recorded again.
TResultadoVenda TDmNorvikNFCe::EnviaContingencia(int pIDPedido)
{
    TResultadoVenda r;
    r.IDPedido = pIDPedido;
    QString chaveCont;
    int tipo = 0;
    sqlvenda::consulta(QStringLiteral("select p.chave_nfe, coalesce(p.nfe_tipoemiss, 0) from pedido p where p.id = :pID"),
             {{QStringLiteral("pID"), pIDPedido}}, [&](FbStatement &st) {
                 chaveCont = st.value(0).toString().trimmed();
                 tipo = st.value(1).toInt();
             });
    if (tipo != 9 || digitos(chaveCont).size() != 44) {
        r.Mensagens << QStringLiteral("O pedido %1 não tem NFC-e em contingência.").arg(pIDPedido);
        return r;
    }
    TVURiNFe &c = nfe();
    const auto registra = [&](const QString &lote, const QString &recibo, bool semArquivo = false) {
        NotaFiscal &nota = c.NotasFiscais().Items(0);
        const TProcNFe &proc = nota.NFe().procNFe;
        TDocumentoEmitido d;
        d.NFCe = true;
        d.Chave = nota.NumID();
        d.Protocolo = proc.nProt;
        // A document found by consultation has no receipt number, so the protocol stands in for
        // it.
        d.Recibo = recibo.isEmpty() ? proc.nProt : recibo;
        d.Lote = lote;
        d.ArquivoXML = semArquivo ? QString() : nota.NomeArq;
        d.StatusNFe = QString::number(proc.cStat);
        d.TipoEmissao = N.sFormas >= 1 && N.sFormas <= 9 ? N.sFormas : 1;
        d.DataAutoriza = proc.dhRecbto;
        d.XML = nota.XMLOriginal();
        if (AntesDaGravacao)
            AntesDaGravacao(pIDPedido);
        // Only the trace: the sale was recorded when the contingency document was issued.
        RepeteTransacao([&](FbTransaction &) { GravaTracoNFCe(pIDPedido, d); });
        r.Emitido = r.Gravado = true;
        r.Chave = d.Chave;
        r.Numero = QString::number(nota.NFe().Ide.nNF);
    };
    const auto carrega = [&](const QString &chave) {
        QString xml;
        if (!LocalizaXMLBanco(xml, chave))
            return false;
        // Replaces the loaded document, so after carrega(normal) the off-line one has to be loaded
        // again before it is consulted or sent. A stored text that cannot be read leaves by
        // exception to the handler at the end of the method.
        c.NotasFiscais().Clear();
        c.NotasFiscais().LoadFromString(xml, false);
        return true;
    };
    try {
        // The normal document of the same sale may have reached the authority before the time-out.
        const QString normal = ChaveNormalDaContingencia(chaveCont);
        QString motivo;
        // The tests run from left to right, and the consultation needs the document loaded by the
        // one before it. This comes ahead of the off-line document because both stand for the same
        // sale: if the normal one was authorised after the time-out, sending the other would
        // declare the sale twice.
        if (!normal.isEmpty() && carrega(normal) && consulta(normal, motivo) == Situacao::Autorizada) {
            registra(QString(), QString());
            r.Mensagens << QStringLiteral("A NFC-e normal %1 desta venda já estava autorizada: ela foi gravada no lugar da "
                                          "de contingência.")
                               .arg(normal);
            return r;
        }
        if (!carrega(chaveCont)) {
            r.Mensagens << QStringLiteral("Arquivo XML não localizado no banco de dados!");
            return r;
        }
        switch (consulta(chaveCont, motivo)) {
        case Situacao::Autorizada:
            registra(QString(), QString());
            return r;
        case Situacao::Falhou:
            r.Mensagens << motivo;
            return r;
        case Situacao::Denegada:
        case Situacao::Cancelada:
            r.Mensagens << QStringLiteral("A NFC-e %1 consta na SEFAZ com a situação %2.").arg(chaveCont, motivo);
            return r;
        case Situacao::Desconhecida:
            break;
        }
        const QString lote = QString::number(c.GerarLote());
        r.Enviado = true;
        QString erro;
        bool ok = false;
        try {
            ok = c.Enviar(lote, false, false);
        } catch (const Exception &e) {
            erro = e.Message();
        }
        NotaFiscal &nota = c.NotasFiscais().Items(0);
        if (nota.Confirmada()) {
            // As in envia, a confirmed document whose send did not end well, with saving switched
            // on, is recorded with a blank file name for RegravaArquivosXML to complete.
            registra(lote, c.WebServices().Enviar().Recibo, !ok && c.Configuracoes().Arquivos().Salvar());
            return r;
        }
        // Already received there: what the authority recorded is asked for.
        if (nota.NFe().procNFe.cStat == 204 && consulta(chaveCont, motivo) == Situacao::Autorizada &&
            c.NotasFiscais().Items(0).Confirmada()) {
            registra(QString(), QString());
            return r;
        }
        r.Mensagens << (erro.isEmpty() ? QStringLiteral("A NFC-e não foi autorizada: %1 - %2")
                                             .arg(nota.NFe().procNFe.cStat)
                                             .arg(nota.Msg())
                                       : erro);
    } catch (const Exception &e) {
        r.Mensagens << e.Message();
    }
    return r;
}

QList<TResultadoVenda> TDmNorvikNFCe::EnviaContingenciasAutomaticas()
{
    QList<TResultadoVenda> lista;
    for (int id : PedidosContingencia()) {
        lista << EnviaContingencia(id);
        // The first order that is not recorded ends the round. With an unreachable authority this
        // costs the wait of one order and not that of the whole list; the others keep their type 9
        // for the next round.
        if (!lista.last().Gravado)
            break;
    }
    return lista;
}

// Works in an order in which an interruption can be repaired: local conditions first, then the
// event at the authority, then its receipt in the database, and the reversal of the sale last.
// Before the event a refusal changes nothing. After it, the result is Pendente if a later step
// fails.
TResultadoVenda TDmNorvikNFCe::CancelaNFCe(int pIDPedido, int pIDUsuario)
{
    TResultadoVenda r;
    r.IDPedido = pIDPedido;
    if (!N.Dados_Pedido(pIDPedido, 0)) {
        r.Mensagens << QStringLiteral("Pedido %1 não encontrado.").arg(pIDPedido);
        return r;
    }
    const QString chave = txt(N.CdsPedidos, "CHAVE_NFE").trimmed();
    const QString protocolo = txt(N.CdsPedidos, "PROTOCOLO_NFE").trimmed();
    if (txt(N.CdsPedidos, "STATUS_NFE").trimmed() != QLatin1String("100") || digitos(chave).size() != 44) {
        r.Mensagens << QStringLiteral("A NFC-e do pedido %1 não está autorizada (contingência ainda não enviada ou já "
                                      "cancelada): ela não pode ser cancelada agora.")
                           .arg(pIDPedido);
        return r;
    }
    QString erro;
    // Asked before the authority is involved, since a cancellation registered there cannot be
    // taken back if the sale then proves impossible to reverse.
    if (!PodeEstornarPedido(pIDPedido, erro)) {
        r.Mensagens << erro;
        return r;
    }
    TVURiNFe &c = nfe();
    c.NotasFiscais().Clear();
    QString xml;
    // The stored document is loaded if it can be, but the event below is built from key and
    // protocol alone, so a missing or unreadable XML does not stop the cancellation.
    if (LocalizaXMLBanco(xml, chave)) {
        try {
            c.NotasFiscais().LoadFromString(xml, false);
        } catch (const Exception &) {
            c.NotasFiscais().Clear();
        }
    }
    c.EventoNFe().Evento.Clear();
    TInfEvento &ev = c.EventoNFe().Evento.Add().InfEvento;
    ev.tpAmb = N.sAmbiente == 0 ? taProducao : taHomologacao;
    ev.chNFe = digitos(chave);
    // In the key the state takes two digits and year and month four, so the issuer's fourteen
    // digits start at index 6. They come from the document itself and not from the company row as
    // it is today.
    ev.CNPJ = digitos(chave).mid(6, 14);
    ev.setcOrgao(UFToCodigoUF(N.CdsEmpresa.Active() ? txt(N.CdsEmpresa, "UF").trimmed() : QString()));
    // The first two digits of the key are the state's code, which gives the legal time in which
    // the event is dated, whatever zone the machine runs in.
    ev.dhEvento = HoraLegalDaUF(CodigoUFToUF(digitos(chave).left(2).toInt()), QDateTime::currentDateTime());
    ev.tpEvento = teCancelamento;
    ev.detEvento.xJust = QStringLiteral("DESISTENCIA DO CLIENTE");
    ev.detEvento.nProt = protocolo;
    r.Enviado = true;
    try {
        c.EnviarEvento(c.GerarLote());
    } catch (const Exception &e) {
        // A refused event keeps its status (501: past the deadline).
        if (c.EventoNFe().Evento.Count() > 0)
            r.CodigoRetorno = c.EventoNFe().Evento[0].RetInfEvento.cStat;
        r.Mensagens << QStringLiteral("O cancelamento da NFC-e não foi aceito pela SEFAZ: ") + e.Message();
        N.Dados_Pedido(pIDPedido, 0);
        return r;
    }
    const TInfEventoCollectionItem &it = c.EventoNFe().Evento[0];
    const QString status = QString::number(it.RetInfEvento.cStat);
    // The call may return without an exception and still bring a refusal, so the status of the
    // event decides. These are the same three values Grava_CancelamentoNFCe accepts.
    if (status != QLatin1String("101") && status != QLatin1String("135") && status != QLatin1String("155")) {
        r.CodigoRetorno = it.RetInfEvento.cStat;
        r.Mensagens << QStringLiteral("O cancelamento da NFC-e não foi aceito pela SEFAZ: %1 - %2")
                           .arg(status, it.RetInfEvento.xMotivo);
        N.Dados_Pedido(pIDPedido, 0);
        return r;
    }
    // Kept before the reversal: a reversal that does not go through is finished at the next start.
    try {
        executaJa([&] {
            // The receipt uses its own prefix, so the authorised document under "NFe" is not
            // overwritten. If the answer carries no XML, the bare status is stored, because the
            // presence of the row is what VerificaPendentesNFCe looks for. The user is kept with
            // the order so that a later completion can name the same person; an id of 0 or less
            // becomes null.
            executa(QStringLiteral("execute procedure nfe_xml_iu(:Chave,\n:Usuario,\n:Arquivo)"),
                    {{QStringLiteral("Chave"), kPrefixoCancelamento + digitos(chave)},
                     {QStringLiteral("Usuario"), operador()},
                     {QStringLiteral("Arquivo"), it.RetInfEvento.XML.isEmpty() ? status : it.RetInfEvento.XML}});
            executa(QStringLiteral("update pedido x set x.idusuariocanc = :pUsuario where x.id = :pID"),
                    {{QStringLiteral("pUsuario"), pIDUsuario > 0 ? QVariant(pIDUsuario) : QVariant()},
                     {QStringLiteral("pID"), pIDPedido}});
        });
    } catch (const Exception &e) {
        r.Mensagens << QStringLiteral("O cancelamento foi registrado na SEFAZ (%1), mas não pôde ser guardado: %2")
                           .arg(status, e.Message());
        r.Pendente = true;
        return r;
    }
    r.Emitido = true;
    // Short-circuit on purpose of the order: the status leaves 100 after the reversal went
    // through, or the next check could not find the order any more.
    if (!EstornaPedido(pIDPedido, pIDUsuario, false, erro) || !Grava_CancelamentoNFCe(chave, status)) {
        r.Pendente = true;
        r.Mensagens << QStringLiteral("O cancelamento foi registrado na SEFAZ, mas o estorno da venda não pôde ser "
                                      "gravado: %1. Ele será concluído na próxima verificação.")
                           .arg(erro);
        return r;
    }
    r.Gravado = true;
    r.Chave = chave;
    return r;
}

// --- DANFE -------------------------------------------------------------------------------------

bool TDmNorvikNFCe::imprimeDANFEDevido(int idPedido, const TNFe &doc, QStringList &msgs, const QString &aviso)
{
    QString erro;
    // The start is recorded before anything is printed. If the program stops in the middle,
    // ImprimeDANFEsDevidos sees the started printing and prints again with the reprint notice.
    // When the start cannot be recorded, nothing is printed and the receipt stays due.
    if (!TDmNorvikSAT::ImpressaoIniciada(idPedido, erro)) {
        msgs << QStringLiteral("O DANFE da NFC-e %1 não foi impresso agora (%2): ele será impresso na próxima "
                               "verificação de pendentes.")
                    .arg(doc.Ide.nNF)
                    .arg(erro);
        return false;
    }
    D.Aviso = aviso;
    const QString destino = ImprimeDANFE(doc, trocoDoPedido(idPedido), false, msgs);
    // The notice belongs to this one printing and would otherwise appear on the next receipt.
    // ImprimeDANFE turns exceptions of type Exception into messages, so such a failure reaches
    // this line too.
    D.Aviso.clear();
    if (destino.isEmpty()) {
        TDmNorvikSAT::ImpressaoFalhou(idPedido);
        return false;
    }
    TDmNorvikSAT::ExtratoImpresso(idPedido);
    return true;
}

QList<TResultadoVenda> TDmNorvikNFCe::ImprimeDANFEsDevidos()
{
    TDmNorvikSAT sat(N, V);
    QList<TResultadoVenda> resultados;
    TVURiNFe &c = nfe();
    for (const TExtratoDevido &d : sat.ExtratosDevidos(true)) {
        TResultadoVenda r;
        r.IDPedido = d.IDPedido;
        r.Numero = d.Numero;
        r.Chave = digitos(d.Chave);
        QString xml, erro;
        bool impresso = false;
        // Each receipt still due is printed from the stored XML, not from the order's present
        // data, so the paper matches the document that was issued.
        if (!LocalizaXMLBanco(xml, d.Chave)) {
            erro = QStringLiteral("a NFC-e não está guardada no banco de dados");
        } else {
            try {
                c.NotasFiscais().Clear();
                c.NotasFiscais().LoadFromString(xml, false);
                QStringList msgs;
                impresso = imprimeDANFEDevido(d.IDPedido, c.NotasFiscais().Items(0).NFe(), msgs,
                                              d.ImpressaoIniciada ? kAvisoReimpressao : QString());
                // The last message is the reason of the failure and moves into the closing text;
                // the ones before it stay in the list as they are.
                if (!impresso && !msgs.isEmpty())
                    erro = msgs.takeLast();
                r.Mensagens << msgs;
            } catch (const Exception &e) {
                erro = e.Message();
            }
            c.NotasFiscais().Clear();
        }
        r.Mensagens << TDmNorvikSAT::MensagemExtratoDevido(
            QStringLiteral("O DANFE da NFC-e %1 (pedido %2)").arg(d.Numero).arg(d.IDPedido), d, impresso, erro);
        resultados.append(r);
    }
    return resultados;
}

QString TDmNorvikNFCe::ImprimeDANFE(const TNFe &doc, double troco, bool cancelada, QStringList &msgs)
{
    D.vTroco = Currency::fromDouble(troco);
    D.NFeCancelada = cancelada;
    try {
        D.ImprimirDANFE(&doc);
        // The printer's notices are handed over on success and on failure alike. The destination
        // is the sign of success: an empty text makes imprimeDANFEDevido count the printing as
        // failed.
        msgs << D.Avisos();
        return D.UltimoDestino();
    } catch (const Exception &e) {
        msgs << D.Avisos();
        msgs << QStringLiteral("O DANFE da NFC-e não foi impresso: ") + e.Message();
    }
    return QString();
}

QString TDmNorvikNFCe::PDFDoArquivo(const QString &arquivoXML, QStringList &msgs)
{
    TVURiNFe &c = nfe();
    // Works on the shared document list and leaves the file's document loaded in it, so it must
    // not be called while a sale is being issued.
    c.NotasFiscais().Clear();
    try {
        c.NotasFiscais().LoadFromFile(arquivoXML, false);
        const QString pdf = D.ImprimirDANFEPDF(&c.NotasFiscais().Items(0).NFe());
        msgs << D.Avisos();
        return pdf;
    } catch (const Exception &e) {
        msgs << D.Avisos();
        msgs << QStringLiteral("O PDF não foi gerado: ") + e.Message();
    }
    return QString();
}

// --- options of the screen ---------------------------------------------------------------------

QString TDmNorvikNFCe::StatusServico()
{
    TVURiNFe &c = nfe();
    TConfiguracoesNFe &cfg = c.Configuracoes();
    // The setting is switched on for this one call and put back on both ways out. The handler
    // catches whatever is thrown for that purpose and passes it on, so the caller still sees the
    // failure.
    const bool visualizar = cfg.WebServices().Visualizar();
    cfg.WebServices().setVisualizar(true);
    try {
        TNFeStatusServico &s = c.WebServices().StatusServico();
        s.Executar();
        cfg.WebServices().setVisualizar(visualizar);
        return QStringLiteral("Status do serviço: %1 - %2").arg(s.cStat).arg(s.xMotivo);
    } catch (...) {
        cfg.WebServices().setVisualizar(visualizar);
        throw;
    }
}

QMap<int, int> TDmNorvikNFCe::numerosDosPedidos(const QString &modelo)
{
    QMap<int, int> usados;
    sqlvenda::consulta(QStringLiteral("select p.id, p.numero_doc from pedido p where p.idempresa = :pIDEmpresa "
                                      "and trim(p.modelo) = cast(:pModelo as varchar(3)) and p.numero_doc is not null"),
                       {{QStringLiteral("pIDEmpresa"), gIDEmpresa}, {QStringLiteral("pModelo"), modelo}},
                       [&](FbStatement &st) {
                           bool ok = false;
                           // The column holds padded text, so "000123" counts as 123; text that is
                           // not a positive number is left out. The result maps number to order,
                           // sorted by number, which the range search in Inutiliza depends on. If
                           // two orders had the same number, the one read last would stand.
                           const int n = st.value(1).toString().trimmed().toInt(&ok);
                           if (ok && n > 0)
                               usados.insert(n, st.value(0).toInt());
                       });
    return usados;
}

QList<int> TDmNorvikNFCe::NumerosSemDocumento(const QString &modelo)
{
    const int ambiente = N.sAmbiente + 1;
    // Stays 0 when the model has no numbering row yet, and the list is then empty.
    int ultimo = 0;
    sqlvenda::consulta(QStringLiteral("select n.ultimo from nfe_numeracao n where n.idempresa = :pIDEmpresa "
                                      "and n.modelo = :pModelo and n.ambiente = :pAmbiente"),
                       {{QStringLiteral("pIDEmpresa"), gIDEmpresa}, {QStringLiteral("pModelo"), modelo},
                        {QStringLiteral("pAmbiente"), ambiente}},
                       [&](FbStatement &st) { ultimo = st.value(0).toInt(); });
    QSet<int> fora;
    sqlvenda::consulta(QStringLiteral("select i.numero from nfe_inutilizacao i where i.idempresa = :pIDEmpresa "
                                      "and i.modelo = :pModelo and i.ambiente = :pAmbiente and i.serie = 1"),
                       {{QStringLiteral("pIDEmpresa"), gIDEmpresa}, {QStringLiteral("pModelo"), modelo},
                        {QStringLiteral("pAmbiente"), ambiente}},
                       [&](FbStatement &st) { fora.insert(st.value(0).toInt()); });
    const QMap<int, int> usados = numerosDosPedidos(modelo);
    QList<int> lacunas;
    // Goes through the numbers issued so far and keeps those without an order and without a
    // recorded voiding. With the last number 5, orders at 1, 2 and 4 and number 3 voided, 5
    // remains.
    for (int n = 1; n <= ultimo; ++n)
        if (!usados.contains(n) && !fora.contains(n))
            lacunas << n;
    return lacunas;
}

QString TDmNorvikNFCe::Inutiliza(const QString &justificativa, int ano, int modelo, int serie, int inicial, int final)
{
    if (inicial <= 0 || final < inicial)
        throw Exception(QStringLiteral("Faixa de números inválida: de %1 a %2.").arg(inicial).arg(final));
    const QString textoModelo = QString::number(modelo);
    // A number this installation gave a document to is spent by that document: voiding it would
    // contradict what the authority holds (or will hold once it is sent).
    const QMap<int, int> usados = numerosDosPedidos(textoModelo);
    // lowerBound gives the first used number not below the range, and the loop throws at once if
    // it lies inside. For 10 to 15 with 8 and 12 in use it stops at 12; with 8 and 20 in use it
    // meets 20, which is past the end, and the request goes on.
    for (auto it = usados.lowerBound(inicial); it != usados.cend() && it.key() <= final; ++it)
        throw Exception(QStringLiteral("O número %1 já foi usado pelo pedido %2 desta instalação: ele não pode ser "
                                       "inutilizado.")
                            .arg(it.key())
                            .arg(it.value()));
    N.Dados_Empresa(gIDEmpresa);
    const QString cnpj = digitos(temLinha(N.CdsEmpresa) ? txt(N.CdsEmpresa, "CNPJ_CPF") : QString());
    TWebServices &ws = nfe().WebServices();
    ws.Inutiliza(cnpj, justificativa, ano, modelo, serie, inicial, final);
    const TNFeInutilizacao &inut = ws.Inutilizacao();
    if (inut.cStat == 102) {
        // Homologated: the numbering never issues these numbers.
        executaJa([&] {
            // The range is written in one transaction, one row per number, so NumerosSemDocumento
            // sees it whole or not at all. "update or insert" with its matching columns renews a
            // row that already exists instead of failing on it. A status other than 102 records
            // nothing and is told by the returned text.
            for (int n = inicial; n <= final; ++n)
                executa(QStringLiteral("update or insert into nfe_inutilizacao (idempresa, modelo, ambiente, serie, "
                                       "numero, protocolo) values (:pIDEmpresa, :pModelo, :pAmbiente, :pSerie, :pNumero, "
                                       ":pProtocolo) matching (idempresa, modelo, ambiente, serie, numero)"),
                        {{QStringLiteral("pIDEmpresa"), gIDEmpresa}, {QStringLiteral("pModelo"), textoModelo},
                         {QStringLiteral("pAmbiente"), N.sAmbiente + 1}, {QStringLiteral("pSerie"), serie},
                         {QStringLiteral("pNumero"), n}, {QStringLiteral("pProtocolo"), inut.Protocolo.left(20)}});
        });
    }
    return QStringLiteral("Inutilização: %1 - %2").arg(inut.cStat).arg(inut.xMotivo);
}

QString TDmNorvikNFCe::PastaXML() const
{
    return nfe().Configuracoes().Arquivos().PathSalvar();
}
