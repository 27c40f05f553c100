/*
 * Sets up point-of-sale installations: a new database with schema, starting rows, config file and
 * signing keys, a further cash register on an existing database, and a fuel station's nozzle list
 * and tank stock. The small helpers for SQL work in a transaction that their caller starts and
 * commits, so related rows succeed or fail together. The program folder is set through Paths
 * before the config file's path is asked for, and connection settings then come from that file.
 * Database work is committed before the local ini file that depends on it is written.
 */
#include "data/Instalacao.h"
#include "data/DbSchema.h"
#include "data/DmConexao.h"
#include "data/FbConnection.h"
#include "data/Library.h"
#include "data/LibraryText.h"
#include "data/SenhaUsuario.h"
#include "data/SqlQuery.h"
#include "data/TabelasIBGE.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/SystemInfo.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <memory>
#include <tuple>

// Draws each character independently from the operating system's random source. A length of zero
// or less gives an empty string.
QString GeraSenhaAleatoria(int length)
{
    static const QString chars = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789");
    QString out;
    // bounded() excludes its upper limit, so with 57 characters the index runs from 0 to 56 and
    // stays inside the string.
    for (int i = 0; i < length; ++i)
        out += chars[int(QRandomGenerator::system()->bounded(quint32(chars.size())))];
    return out;
}

namespace {

// Runs one statement inside the caller's transaction and commits nothing, so an error passes up
// and leaves the decision to the caller. Values are matched by name, so the order of the map does
// not matter, and a name that occurs twice in the SQL, such as :pFederal in the NCM insert, needs
// one entry.
void exec(FbConnection &c, FbTransaction &tr, const QString &sql, const QVariantMap &params = {})
{
    SqlQuery q(&c);
    q.Transaction = &tr;
    q.setSQL(sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.ParamByName(it.key()).setValue(it.value());
    q.ExecSQL();
}

// The software house of a homologation installation: the test CNPJ and signature of the SAT
// test environment, which devices in homologation (and the bundled emulator) accept.
const char *const kCNPJSoftwareHouseTeste = "16716114000172";
const char *const kAssinaturaTeste = "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT";
// The activation code the bundled emulator expects.
const char *const kCodigoAtivacaoTeste = "12345678";

// A few products to sell at once, with bar codes, tax data and NCM, and their stock in the
// company: demonstration data the store deletes (see the README).
struct ProdutoDemo
{
    // The texts are plain ASCII because seedDemonstracao converts them with fromLatin1; an
    // accented letter typed in a UTF-8 source would arrive as two wrong characters.
    const char *ean, *descricao, *unidade;
    double preco, custo;
    const char *cst;
    double icms;
    int tributacao;
    const char *cfop, *ncm, *descricaoNcm;
    double federal, estadual;
    // Being last with a default, it can be omitted in the table below: only the tomato row gives
    // it, and the other rows get "N".
    const char *fracionado = "N";   // "S": sold by weight (the scale's F11 or 1,234X before the code)
};
// The tax fields of a row belong together: CST 000 goes with an ICMS rate of 18 and CFOP 5102,
// while the soft drink, whose tax was already collected by substitution, has CST 060, rate 0 and
// CFOP 5405. Each row also inserts its own NCM record, so a repeated NCM code would be inserted
// twice.
const ProdutoDemo kProdutosDemo[] = {
    {"7891000100103", "ARROZ TIPO 1 5KG (DEMONSTRACAO)", "UN", 22.90, 15.00, "000", 18, 2, "5102", "10063021",
     "Arroz semibranqueado ou branqueado, parboilizado", 4.20, 12.00},
    {"7891000100110", "FEIJAO CARIOCA 1KG (DEMONSTRACAO)", "UN", 8.49, 5.10, "000", 18, 2, "5102", "07133319",
     "Feijao comum, seco, em graos", 4.20, 12.00},
    {"7891000100127", "ACUCAR CRISTAL 1KG (DEMONSTRACAO)", "UN", 4.99, 3.20, "000", 18, 2, "5102", "17019900",
     "Outros acucares de cana ou de beterraba", 4.20, 12.00},
    {"7891000100134", "REFRIGERANTE COLA 2L (DEMONSTRACAO)", "UN", 9.99, 6.00, "060", 0, 1, "5405", "22021000",
     "Aguas, incluindo as minerais e as gaseificadas, adicionadas de acucar", 13.45, 18.00},
    {"7891000100141", "TOMATE ITALIANO KG (DEMONSTRACAO)", "KG", 12.99, 6.00, "000", 18, 2, "5102", "07020000",
     "Tomates, frescos ou refrigerados", 4.20, 12.00, "S"},
};

// The next value of a generator (a query of its own: an open one is not run again).
int proximoId(FbConnection &c, FbTransaction &tr, const char *gerador)
{
    // RDB$DATABASE holds exactly one row, so the generator advances once per call. Firebird
    // generators stand outside transactions: a rollback does not give the number back, and gaps in
    // the IDs are normal.
    SqlQuery id(&c);
    id.Transaction = &tr;
    // A generator's name cannot be a bound parameter, so it goes into the text itself; the callers
    // here pass fixed literals.
    id.setSQL(QStringLiteral("select gen_id(%1, 1) from rdb$database").arg(QLatin1String(gerador)));
    id.Open();
    return id.Fields()[0]->AsInteger();
}

// Writes four things per product: the product row, its stock in the given company, the product's
// MD5 stamp and its NCM tax row. It runs in the transaction of seed(), so nothing here is kept
// unless that one commits.
void seedDemonstracao(FbConnection &c, FbTransaction &tr, int empresa)
{
    for (const ProdutoDemo &p : kProdutosDemo) {
        // The ID is fetched before the insert, not generated inside it, because the stock row, the
        // read-back and the stamp all need it.
        const int produto = proximoId(c, tr, "PRODUTOS_ID");
        exec(c, tr, QStringLiteral(
                 "insert into PRODUTOS (ID, EAN13, DESCRICAO, UNIDADE, PRECO_VENDA, PRECO_COMPRA, CST_INTERNO,"
                 " ALIQUOTA_ICMS, TRIBUTACAO, CFOP_INTERNO, CODIGO_NCM, CST_PIS, CST_COFINS, ALIQUOTA_PIS,"
                 " ALIQUOTA_COFINS, ALIQUOTA_IPI, REDUCAO_BASE, MVA, MARGEM_LUCRO, FRACIONADO, COMBUSTIVEL,"
                 " CONTROLAR_ESTOQUE, ESTOQUE, ATIVO)"
                 " values (:pID, :pEAN, :pDescricao, :pUnidade, :pPreco, :pCusto, :pCST, :pICMS, :pTrib, :pCFOP,"
                 " :pNCM, '01', '01', 1.65, 7.6, 0, 0, 0, 0, :pFracionado, 'N', 'S', 100, 'T')"),
             {{QStringLiteral("pID"), produto},
              {QStringLiteral("pEAN"), QString::fromLatin1(p.ean)},
              {QStringLiteral("pDescricao"), QString::fromLatin1(p.descricao)},
              {QStringLiteral("pUnidade"), QString::fromLatin1(p.unidade)},
              {QStringLiteral("pPreco"), p.preco},
              {QStringLiteral("pCusto"), p.custo},
              {QStringLiteral("pCST"), QString::fromLatin1(p.cst)},
              {QStringLiteral("pICMS"), p.icms},
              {QStringLiteral("pTrib"), p.tributacao},
              {QStringLiteral("pCFOP"), QString::fromLatin1(p.cfop)},
              {QStringLiteral("pNCM"), QString::fromLatin1(p.ncm)},
              {QStringLiteral("pFracionado"), QString::fromLatin1(p.fracionado)}});
        // The quantity of 100 repeats the ESTOQUE value of the product row above. The stock is
        // held in both tables, and the two figures have to agree.
        exec(c, tr, QStringLiteral("insert into ESTOQUE (ID, IDEMPRESA, IDPRODUTO, QUANTIDADE)"
                                   " values (gen_id(ESTOQUE_ID, 1), :pEmpresa, :pProduto, 100)"),
             {{QStringLiteral("pEmpresa"), empresa}, {QStringLiteral("pProduto"), produto}});
        // Stamped as the product form stamps it: an unstamped row reads as altered in the fiscal files.
        SqlQuery linha(&c);
        // The query needs the same transaction as the insert, since the new row is not yet
        // committed and another transaction would not see it.
        linha.Transaction = &tr;
        linha.setSQL(QStringLiteral("select * from PRODUTOS where ID = :pID"));
        linha.ParamByName(QStringLiteral("pID")).setAsInteger(produto);
        linha.Open();
        // The hash is taken from the row as read back, not from the values passed in, so it
        // reflects what the database stored. Any change to a hashed column after this point would
        // need a new stamp.
        const QString md5 = GeraMD5Registro(linha);
        linha.Close();
        exec(c, tr, QStringLiteral("update PRODUTOS set MD5REGISTRO = :pMD5 where ID = :pID"),
             {{QStringLiteral("pMD5"), md5}, {QStringLiteral("pID"), produto}});
        // One federal rate fills both the national and the import column. For rice that means 4.20
        // in each, 12.00 for the state and 0 for the municipality.
        exec(c, tr, QStringLiteral("insert into NCM (CODIGO, EXCECAO, TABELA, ALIQ_NACIONAL, ALIQ_IMPORTACAO, DESCRICAO,"
                                   " ALIQ_ESTADUAL, ALIQ_MUNICIPAL)"
                                   " values (:pNCM, 0, 0, :pFederal, :pFederal, :pDescricao, :pEstadual, 0)"),
             {{QStringLiteral("pNCM"), QString::fromLatin1(p.ncm)},
              {QStringLiteral("pFederal"), p.federal},
              {QStringLiteral("pDescricao"), QString::fromLatin1(p.descricaoNcm)},
              {QStringLiteral("pEstadual"), p.estadual}});
    }
}

// Fills a database whose schema is already in place, all in one transaction. The order matters:
// the company comes first because later rows carry its ID, and the CONFIG row must exist before
// the updates that fill its default columns, since an update that matches no row changes nothing
// and raises no error.
void seed(FbConnection &c, const QString &adminPassword, const QString &nomeFuncionario, const QString &bibliotecaSAT,
          const QString &schemaDir)
{
    FbTransaction tr(c);
    tr.Start(false, false);
    // Customers need them: no municipality code validates without them.
    CarregaTabelasIBGE(c, tr, PastaTabelasIBGE(schemaDir));
    const int empresa = proximoId(c, tr, "EMPRESA_ID");
    // A demonstration company with the test data of the SAT homologation environment: the store
    // writes its own (README). Its city's IBGE code too: the NFC-e and the EFD file need one. It is in the normal regime (CRT 2), as its demonstration products
    // are: ICMS by CST with its rate, PIS/COFINS 01 at 1,65 % and 7,6 %.
    exec(c, tr, QStringLiteral("insert into EMPRESA (ID, RAZAO_SOCIAL, FANTASIA, CNPJ_CPF, INSCRICAO_RG, INSC_MUNIC,"
                               " ENDERECO, NUMERO, BAIRRO, CIDADE, COD_MUNICIPIO, UF, CEP, TELEFONE, COD_ASSIN, CRT,"
                               " CRT_ISSQN, RATEIO_ISSQN, PERFIL_PAFECF)"
                               " values (:pID, 'EMPRESA DEMONSTRACAO LTDA', 'EMPRESA DEMONSTRACAO', '11111111000191',"
                               " '111111111111', '123123', 'RUA DAS FLORES', '100', 'CENTRO', 'SAO PAULO', '3550308',"
                               " 'SP', '01001000', '1133334444', 0, 2, 0, 'N', 'N')"),
         {{QStringLiteral("pID"), empresa}});
    // The configuration of a homologation installation: the SAT device is the bundled emulator
    // (driver 1, the C calling convention), in the test environment (AMBIENTE_SAT 1), and the
    // CF-e receipt is plain text at the end of the simulated printer's file.
    exec(c, tr, QStringLiteral(
             "insert into CONFIG (ID_EMPRESA, CADASTRAR_CHEQUES, TELAVENDAPADRAO, TIPO_BUSCA_CLIENTE, EXIBIR,"
             " TIPO_EMPRESA, TIPODOC_PADRAO, TIPO_COMISSAO, NFE_VERSAODF, TIPO_CALC_PERC, CONTROLAR_ESTCOMP,"
             " PED_EDITAR_CLI, ATUALIZAR_PRECO, COMISSAO_INTEGRAL_SEG, COMISSAO_INTEGRAL_TER, COMISSAO_INTEGRAL_QUA,"
             " COMISSAO_INTEGRAL_QUI, COMISSAO_INTEGRAL_SEX, COMISSAO_INTEGRAL_SAB, COMISSAO_INTEGRAL_DOM,"
             " SAT_VERSAO, ESTOQUE_NEGATICO, PERMITIRVALORNEGATIVO, NUMPED_SEQ,"
             " SAT_MODELO, NOME_DLL_SAT, COD_ATV_SAT, AMBIENTE_SAT, SAT_UTF8, SAT_PAG_CODIGO, SALVAR_CFES,"
             " SALVAR_CEF_CANC, SALVAR_ENVIO_SAT, SAT_FORMAT_XML, SAT_IMPRESSORA, SAT_POS_MODELO, SAT_POS_PAGCODIGO,"
             " SAT_POS_COLUNAS, SAT_POS_LINHAS, SAT_POS_PORTA, SAT_QRCODE, SAT_EXT_RESUMIDO)"
             " values (:pID, 'N', 0, 0, 0, 0, 0, 0, 0, 1, 'N', 'S', 'S', 'F', 'F', 'F', 'F', 'F', 'F', 'F', '0.07',"
             " 'N', 'N', 'N', 1, :pDLL, :pCodigo, 1, 'S', 65001, 'S', 'S', 'S', 'N', 1, 0, 5, 48, 3, :pPorta, 'N',"
             " 'N')"),
         {{QStringLiteral("pID"), empresa},
          {QStringLiteral("pDLL"), bibliotecaSAT},
          {QStringLiteral("pCodigo"), QString::fromLatin1(kCodigoAtivacaoTeste)},
          {QStringLiteral("pPorta"), QStringLiteral("Impressora/cupom.txt")}});
    // The classifications of a sale: "2D" for the fiscal printer's coupon, "59" for the CF-e.
    for (const auto &[coluna, descricao, modelo] :
         {std::tuple{"CLASSIFICA_PADRAO", "VENDA ECF", "2D"}, std::tuple{"CLASSIFICA_NFCE", "VENDA CF-E SAT", "59"}}) {
        // Each pass creates one classification and then stores its new ID in the CONFIG column
        // named by the same tuple: model 2D goes to CLASSIFICA_PADRAO and model 59 to
        // CLASSIFICA_NFCE.
        const int classe = proximoId(c, tr, "CLASSIFICACAO_ID");
        exec(c, tr, QStringLiteral("insert into CLASSIFICACAO (ID, DESCRICAO, TIPO, TIPO_MOVIMENTO, BAIXAR_ESTOQUE,"
                                   " MODELO, NATOP, APROPRIAR_ICMS_AP) values (:pID, :pDescricao, 0, 1, 'S', :pModelo,"
                                   " 'VENDA', 'N')"),
             {{QStringLiteral("pID"), classe},
              {QStringLiteral("pDescricao"), QString::fromLatin1(descricao)},
              {QStringLiteral("pModelo"), QString::fromLatin1(modelo)}});
        // A column name cannot be bound either, so arg() puts it into the text. It comes from the
        // fixed list of the loop, while the values remain parameters.
        exec(c, tr, QStringLiteral("update CONFIG set %1 = :pClasse where ID_EMPRESA = :pID").arg(QLatin1String(coluna)),
             {{QStringLiteral("pClasse"), classe}, {QStringLiteral("pID"), empresa}});
    }
    // Register 001 is the starting point for the others: AdicionaCaixa takes its company from the
    // first register and counts on from the highest number, and GravaConfigPostoInstalacao falls
    // back on 001 when the ini file names none.
    exec(c, tr, QStringLiteral("insert into DADOS_PDV (CAIXA, DESCRICAO, ATIVO, SINCRONIZADO, IDEMPRESA)"
                               " values ('001', 'CAIXA 001', 'T', 'S', :pID)"),
         {{QStringLiteral("pID"), empresa}});
    // The unidentified consumer as the configuration's default customer: every sale starts from
    // it, and without one the consumer identification refuses to confirm.
    const int consumidor = proximoId(c, tr, "CONTATO_ID");
    exec(c, tr, QStringLiteral("insert into CONTATO (ID, NOME, CNPJ_CPF, TIPO_CONTATO, ATIVO, SINCRONIZADO)"
                               " values (:pID, 'CONSUMIDOR FINAL', '11111111111', 'A', 'T', 'N')"),
         {{QStringLiteral("pID"), consumidor}});
    // The CONFIG row was inserted without its defaults because the customer did not exist yet;
    // they are filled in as each record is created.
    exec(c, tr, QStringLiteral("update CONFIG set CLIENTE_PADRAO = :pCliente where ID_EMPRESA = :pID"),
         {{QStringLiteral("pCliente"), consumidor}, {QStringLiteral("pID"), empresa}});
    // One cash payment form, so that a new installation can close a sale: paid at once, moving
    // the cash, no receivables.
    exec(c, tr, QStringLiteral("insert into FORMA_PAGTO (ID, DESCRICAO, TIPO_PAGTO, TIPO_DOCUMENTO, GERAR_CONTA,"
                               " MOVIMENO_CAIXA, ATIVO, FORMA_PAGTO, QUANT_PAGTOS)"
                               " values (1, 'A VISTA', 0, 0, 'N', 'S', 'T', '0', 1)"));
    // The payment form above has the fixed ID 1 instead of a generated one, so this literal and
    // the one in the insert must change together.
    exec(c, tr, QStringLiteral("update CONFIG set FORMAPAG_PADRAO = 1 where ID_EMPRESA = :pID"),
         {{QStringLiteral("pID"), empresa}});
    // The card brands of the NF-e layout's brand table (tBand), so that a card paid without TEF
    // can name its brand from the first sale.
    static const std::pair<int, const char *> kBandeiras[] = {
        {1, "VISA"}, {2, "MASTERCARD"}, {3, "AMERICAN EXPRESS"}, {4, "SOROCRED"}, {5, "DINERS CLUB"},
        {6, "ELO"},  {7, "HIPERCARD"},  {8, "AURA"},             {9, "CABAL"},    {99, "OUTROS"}};
    // The codes are the layout's own values, hence the jump from 9 to 99. They are not running
    // numbers and must not be renumbered when a brand is added.
    for (const auto &[codigo, descricao] : kBandeiras)
        exec(c, tr, QStringLiteral("insert into BANDEIRAS_TEF (CODIGO, DESCRICAO) values (:pCodigo, :pDescricao)"),
             {{QStringLiteral("pCodigo"), codigo}, {QStringLiteral("pDescricao"), QString::fromLatin1(descricao)}});
    // One active employee, so that a new installation can open its cash; the administrator is
    // that employee's user.
    const int funcionario = proximoId(c, tr, "FUNCIONARIO_ID");
    // Only the first 50 characters of the name are stored; a longer one is cut here without an
    // error.
    exec(c, tr, QStringLiteral("insert into FUNCIONARIO (ID, NOME, ATIVO, SINCRONIZADO) values (:pID, :pNome, 'T', 'N')"),
         {{QStringLiteral("pID"), funcionario}, {QStringLiteral("pNome"), nomeFuncionario.left(50)}});
    exec(c, tr, QStringLiteral("update CONFIG set VENDEDOR_PADRAO = :pFunc where ID_EMPRESA = :pID"),
         {{QStringLiteral("pFunc"), funcionario}, {QStringLiteral("pID"), empresa}});
    // Only the hash of the password reaches the table. ID_FUNC ties the user to the employee
    // created just before, which is why that insert has to come first.
    exec(c, tr, QStringLiteral("insert into USUARIOS (ID, USUARIO, SENHA, ATIVO, TIPO_USUARIO, NOME_USUAIO, ID_PERFIL, ID_FUNC)"
                               " values (gen_id(USUARIOS_ID, 1), 'ADMIN', :pSenha, 'T', 0, 'ADMINISTRADOR', 1, :pFunc)"),
         {{QStringLiteral("pSenha"), SenhaUsuario::Hash(adminPassword)},
          {QStringLiteral("pFunc"), funcionario}});

    // The installation's technical data (the main form's caption shows its version), stamped as
    // the fiscal records verify it: the stored row, columns in table order.
    // EMPRESA names the application's maker in every card request (716-000); its technical contact
    // is the one an NFC-e names (infRespTec): the switch to production asks the store's software
    // house for its own.
    exec(c, tr, QStringLiteral("insert into DADOS_TECNICOS (ID, DENOMINACAO, PAFECF, VERSAO, CNPJ, SWH_ASSINATURA, EMPRESA,"
                               " CONTATO, EMAIL, TELEFONE) values (gen_id(DADOS_TECNICOS_ID, 1), 'Palmetra', 'Emissor de"
                               " Documento Fiscal', :pVersao, :pCNPJ, :pAssinatura, 'Palmetra', 'SUPORTE PALMETRA',"
                               " 'suporte@palmetra.com.br', '1130000000')"),
         {{QStringLiteral("pVersao"), SystemInfo::programVersion()},
          {QStringLiteral("pCNPJ"), QString::fromLatin1(kCNPJSoftwareHouseTeste)},
          {QStringLiteral("pAssinatura"), QString::fromLatin1(kAssinaturaTeste)}});
    seedDemonstracao(c, tr, empresa);
    // The row is read back after its insert, in the same transaction, so that the hash covers the
    // stored values, as it does for the products.
    SqlQuery tecnicos(&c);
    tecnicos.Transaction = &tr;
    tecnicos.setSQL(QStringLiteral("select * from DADOS_TECNICOS"));
    tecnicos.Open();
    // The hash and the ID are both taken from the row the query stands on, so the stamp lands on
    // the very row that was hashed.
    exec(c, tr, QStringLiteral("update DADOS_TECNICOS set MD5REGISTRO = :pMD5 where ID = :pID"),
         {{QStringLiteral("pMD5"), GeraMD5Registro(tecnicos)},
          {QStringLiteral("pID"), tecnicos.FieldByName(QStringLiteral("ID")).AsInteger()}});
    // The only commit of the seeding: an exception anywhere above skips it, so no part of the
    // starting data is committed by itself.
    tr.Commit();
}

} // namespace

// Returns the path of the private key when it has created one, and an empty string when the folder
// already had one, so callers can tell a new key from a kept one. Failures are raised as
// EInOutError.
QString CriaChavesAssinatura(const QString &programDir)
{
    const QString priv = QDir(programDir).filePath(QStringLiteral("chave_privada.pem"));
    const QString pub = QDir(programDir).filePath(QStringLiteral("chave_publica.pem"));
    // An existing private key is left alone. A new one would not match the public key already
    // handed out, and earlier signatures would no longer verify against its partner.
    if (QFileInfo::exists(priv))
        return QString();
    // OpenSSL objects are owned by smart pointers with their own free functions, so the key and
    // both buffers are released on the throwing paths too. A failed allocation gives a null
    // pointer, for which no free function is called.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(1024), EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> privBio(BIO_new(BIO_s_mem()), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> pubBio(BIO_new(BIO_s_mem()), BIO_free);
    // The null checks must stay in front, because the || chain stops at the first failure and
    // keeps the PEM writers from getting a null pointer. Both texts are built in memory before a
    // file is opened, so a failure here leaves nothing on disk.
    if (!key || !privBio || !pubBio
        || !PEM_write_bio_PrivateKey_traditional(privBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)
        || !PEM_write_bio_PUBKEY(pubBio.get(), key.get()))
        throw EInOutError(QStringLiteral("Cannot generate the signing key pair"));
    // BIO_get_mem_data only points into the buffer owned by the BIO. The QByteArray constructor
    // copies the bytes, so the result stays valid after the BIO is freed.
    auto text = [](BIO *b) {
        char *data = nullptr;
        const long n = BIO_get_mem_data(b, &data);
        return QByteArray(data, int(n));
    };
    // NewOnly makes the open fail when the file already exists, so a key that appeared since the
    // check is not overwritten. The flush is tested as well because write() may only have filled
    // Qt's buffer, and a full disk would show up later.
    auto write = [](const QString &path, const QByteArray &bytes, QFileDevice::Permissions perms) {
        QFile f(path);
        // Created with its final permissions before the key is written into it.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, perms) || f.write(bytes) != bytes.size() || !f.flush())
            throw EInOutError(QStringLiteral("Cannot write '%1': %2").arg(path, f.errorString()));
    };
    write(priv, text(privBio.get()), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!QFileInfo::exists(pub))
        write(pub, text(pubBio.get()), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                           | QFileDevice::ReadOther);
    return priv;
}

namespace {
// Fills in the connection's settings but does not open it; the callers do that, each with its own
// handling of a failure. A key missing from the DADOS section takes the default of TDmConexao. The
// returned reference is the object passed in.
FbConnection &conectaConfig(FbConnection &c, const QString &programDir)
{
    Paths::setProgramDir(QFileInfo(programDir).absoluteFilePath());
    const IniFile ini(TDmConexao::arquivoConfig());
    c.Database = ini.ReadString(QStringLiteral("DADOS"), QStringLiteral("PATH"), TDmConexao::pathPadrao());
    c.UserName = ini.ReadString(QStringLiteral("DADOS"), QStringLiteral("USUARIO"), TDmConexao::usuarioPadrao());
    c.Password = ini.ReadString(QStringLiteral("DADOS"), QStringLiteral("SENHA"), TDmConexao::senhaPadrao());
    return c;
}

// Finds the file whatever the case of its name, which matters on file systems that distinguish
// case. If several names differ only in case, the first in the sorted list wins. If there is none,
// the result is a path that does not exist yet, so callers that read must check for it.
QString arquivoVerifica(const QString &programDir)
{
    const QStringList achados = QDir(programDir).entryList({QStringLiteral("ArqVerifica.ini")}, QDir::Files,
                                                          QDir::Name | QDir::IgnoreCase);
    return QDir(programDir).filePath(achados.isEmpty() ? QStringLiteral("ArqVerifica.INI") : achados.first());
}
} // namespace

// Tells whether the configured database can really be opened with the configured user. False
// covers several cases: no config file, no database file, a refused login or a server that does
// not answer. It therefore does not prove that no database exists.
bool BancoExistente(const QString &programDir)
{
    Paths::setProgramDir(QFileInfo(programDir).absoluteFilePath());
    // Without this check the default path and user would be tried, and a database this folder was
    // never configured for could be reported as its own.
    if (!QFileInfo::exists(TDmConexao::arquivoConfig()))
        return false;
    FbConnection c;
    conectaConfig(c, programDir);
    // A local file can be looked up before any connection is tried. The path of a remote database
    // means nothing on this machine, so there only Open() can tell.
    if (fb::isLocalDatabase(c.Database) && !QFileInfo::exists(c.Database))
        return false;
    try {
        c.Open();
        c.Close();
        return true;
    } catch (const Exception &) {
        return false;
    }
}

// The number comes from the argument, else from the CAIXA key of ArqVerifica, else it is the
// highest registered number plus one. The database row is committed first and the ini file written
// afterwards, so the file does not name a register that the database refused.
ResultadoCaixa AdicionaCaixa(const QString &programDir, const QString &caixa)
{
    ResultadoCaixa r;
    FbConnection c;
    conectaConfig(c, programDir);
    r.database = c.Database;
    try {
        c.Open();
    } catch (const Exception &e) {
        throw EDatabaseError(QStringLiteral("O banco de dados %1 não pôde ser aberto: %2").arg(c.Database, e.Message()));
    }
    const QString arq = arquivoVerifica(programDir);
    QString numero = caixa.trimmed();
    // A number found in the file goes through the same checks as a given one. A folder copied from
    // register 001 therefore ends in the duplicate error below and does not move on to the next
    // free number.
    if (numero.isEmpty() && QFileInfo::exists(arq))
        numero = IniFile(arq).ReadString(QStringLiteral("PAFECF"), QStringLiteral("CAIXA"), QString()).trimmed();
    try {
        FbTransaction tr(c);
        tr.Start(false, false);
        SqlQuery q(&c);
        q.Transaction = &tr;
        // The new register joins the company of the first one in CAIXA order. A database without a
        // register has not been through CriaInstalacao, and the function stops there.
        q.setSQL(QStringLiteral("select first 1 p.idempresa from dados_pdv p order by p.caixa"));
        q.Open();
        if (q.Eof())
            throw EDatabaseError(QStringLiteral("O banco de dados %1 não tem nenhum caixa cadastrado: crie a instalação "
                                                "primeiro, sem config.ini").arg(c.Database));
        r.empresa = q.Fields()[0]->AsInteger();
        q.Close();
        if (numero.isEmpty()) {
            // CAIXA is text, so it is cast to compare as a number: with '001' and '012' registered
            // the maximum is 12 and the new one becomes 13. A stored value that is not numeric
            // makes the cast raise.
            q.setSQL(QStringLiteral("select max(cast(p.caixa as integer)) from dados_pdv p"));
            q.Open();
            numero = QString::number(q.Fields()[0]->AsInteger() + 1);
            q.Close();
        }
        bool ok = false;
        const int n = numero.toInt(&ok);
        // This also stops the automatic choice at its end: after register 999 the next number is
        // 1000, which does not fit the three digits and is refused.
        if (!ok || n <= 0 || n > 999)
            throw EConvertError(QStringLiteral("Número de caixa inválido: \"%1\" (de 1 a 999)").arg(numero));
        // Padding gives each number a single spelling: "7", "07" and "007" all become "007". The
        // duplicate check below compares text and relies on it.
        r.caixa = QString::number(n).rightJustified(3, QLatin1Char('0'));
        q.setSQL(QStringLiteral("select count(*) from dados_pdv p where p.caixa = :pCaixa"));
        q.ParamByName(QStringLiteral("pCaixa")).setAsString(r.caixa);
        q.Open();
        const int existe = q.Fields()[0]->AsInteger();
        q.Close();
        if (existe > 0)
            throw EDatabaseError(QStringLiteral("O caixa %1 já está cadastrado no banco de dados %2: use outro número "
                                                "(--caixa)").arg(r.caixa, c.Database));
        exec(c, tr, QStringLiteral("insert into DADOS_PDV (CAIXA, DESCRICAO, ATIVO, SINCRONIZADO, IDEMPRESA)"
                                   " values (:pCaixa, :pDescricao, 'T', 'S', :pID)"),
             {{QStringLiteral("pCaixa"), r.caixa}, {QStringLiteral("pDescricao"), QStringLiteral("CAIXA ") + r.caixa},
              {QStringLiteral("pID"), r.empresa}});
        tr.Commit();
    } catch (...) {
        // The transaction and query belong to the try block and are already destroyed here. A
        // failure of Close() is swallowed so that the rethrow passes on the first error, which
        // explains what went wrong.
        try {
            c.Close();
        } catch (const Exception &) {
        }
        throw;
    }
    c.Close();
    IniFile ini(arq);
    ini.setPrivado(true);
    ini.WriteString(QStringLiteral("PAFECF"), QStringLiteral("CAIXA"), r.caixa);
    // Stays empty when the folder already had its key, so the caller can tell whether a new key
    // has to be announced.
    r.chaveCriada = CriaChavesAssinatura(programDir);
    return r;
}

// Works from checks to lasting changes: schema files, folder, config file, passwords, and only
// then the database. The config file is settled before the connection because the path, user and
// password are read from it.
ResultadoInstalacao CriaInstalacao(const QString &programDir, const QString &schemaDir,
                                   const QString &adminPassword, const QString &dbPassword,
                                   const QString &nomeFuncionario, const QString &bibliotecaSAT)
{
    ResultadoInstalacao r;
    // Checked before anything is created, so a wrong schema folder leaves no trace on disk.
    if (DbSchema::schemaFiles(schemaDir).isEmpty())
        throw EDatabaseError(QStringLiteral("No schema files in '%1'").arg(schemaDir));
    if (!QDir().mkpath(programDir))
        throw EInOutError(QStringLiteral("Cannot create the folder '%1'").arg(programDir));
    Paths::setProgramDir(QFileInfo(programDir).absoluteFilePath());

    const QString config = TDmConexao::arquivoConfig();
    // An existing config file is kept and its password used. In that case dbPassword is ignored
    // and the result carries no database password.
    if (!QFileInfo::exists(config)) {
        r.senhaBanco = dbPassword;
        if (r.senhaBanco.isEmpty()) {
            r.senhaBanco = GeraSenhaAleatoria();
            r.senhaBancoGerada = true;
        }
        TDmConexao::escreveConfig(config, r.senhaBanco);
        r.configCriado = true;
    }
    // The settings are read back even from a file written a moment ago, so a new and an existing
    // config file follow the same path from here.
    const IniFile ini(config);
    FbConnection c;
    c.Database = ini.ReadString(QStringLiteral("DADOS"), QStringLiteral("PATH"), TDmConexao::pathPadrao());
    c.UserName = ini.ReadString(QStringLiteral("DADOS"), QStringLiteral("USUARIO"), TDmConexao::usuarioPadrao());
    c.Password = ini.ReadString(QStringLiteral("DADOS"), QStringLiteral("SENHA"), TDmConexao::senhaPadrao());
    r.database = c.Database;
    if (fb::isLocalDatabase(c.Database)) {
        // Besides protecting existing data, this check is what permits the cleanup at the end to
        // delete the file: past this point, a local database file at that path was created by this
        // run.
        if (QFileInfo::exists(c.Database))
            throw EDatabaseError(QStringLiteral("The database '%1' already exists").arg(c.Database));
        QDir().mkpath(QFileInfo(c.Database).absolutePath());
    }

    // Only an absolute path is ever loaded as the device library.
    if (!bibliotecaSAT.isEmpty() && !QFileInfo(bibliotecaSAT).isAbsolute())
        throw EInOutError(QStringLiteral("The SAT library must be given by its absolute path: '%1'").arg(bibliotecaSAT));
    r.bibliotecaSAT = bibliotecaSAT.isEmpty() ? QString() : QFileInfo(bibliotecaSAT).absoluteFilePath();

    r.usuarioAdmin = QStringLiteral("ADMIN");
    r.senhaAdmin = adminPassword;
    if (r.senhaAdmin.isEmpty()) {
        r.senhaAdmin = GeraSenhaAleatoria();
        r.senhaAdminGerada = true;
    }
    // Twenty characters pass and twenty-one are refused. The test stands before CreateDatabase, so
    // a refusal leaves no database behind.
    if (r.senhaAdmin.size() > 20)
        throw EDatabaseError(QStringLiteral("The administrator password has more than 20 characters"));

    // Stands outside the try block on purpose of the cleanup: if the creation itself fails, there
    // is no database of this run to remove.
    c.CreateDatabase();
    try {
        // Built without synchronous writes (nobody uses it yet), then switched back on for good.
        c.Close();
        // The setting is changed while the connection is closed and takes effect with the
        // following Open(), which is why each change sits between a Close and an Open.
        c.ForcedWrites = 0;
        c.Open();
        // The tables and generators must exist before seed() runs, as its first statements already
        // use them.
        DbSchema::applySchema(c, schemaDir);
        r.funcionario = nomeFuncionario.trimmed().isEmpty() ? QStringLiteral("OPERADOR") : nomeFuncionario.trimmed();
        seed(c, r.senhaAdmin, r.funcionario, r.bibliotecaSAT, schemaDir);
        r.chaveCriada = CriaChavesAssinatura(programDir);
        c.Close();
        // Firebird keeps this switch in the database itself, so opening and closing once with the
        // value 1 leaves synchronous writes on for later connections.
        c.ForcedWrites = 1;
        c.Open();
        c.Close();
    } catch (...) {
        // A half-built database is worse than none: the next run of the tool starts over.
        try {
            // The connection is closed before the file is removed, since an open file may resist
            // deletion. An error in closing is dropped so that the original one is rethrown.
            c.Close();
        } catch (const Exception &) {
        }
        // Only a local file can be deleted from here; a database on another machine stays as it
        // was left. The config file is kept too, and the next run reads it.
        if (fb::isLocalDatabase(r.database))
            QFile::remove(r.database);
        throw;
    }
    return r;
}

// Reads the nozzles into memory and ends the transaction before touching the ini file, so a
// failing query leaves the old POSTO section intact. Returns the number of nozzles written, which
// is 0 when there are none; the section is then simply emptied.
int GravaArquivoConfigPosto(FbConnection &c, const QString &arquivoIni)
{
    struct Linha
    {
        QString tanque, bomba, bico;
    };
    QList<Linha> linhas;
    {
        FbTransaction tr(c);
        tr.Start(true);
        SqlQuery q(&c);
        q.Transaction = &tr;
        // The inner joins drop a nozzle whose tank or pump does not exist. The ID as second sort
        // key fixes the order of equal concentrator codes, so unchanged rows get the same numbers
        // on each run.
        q.setSQL(QStringLiteral("select t.tanque_numero, bo.bomba_numero, bi.bico_concentrador"
                                " from bicos_abastec bi"
                                " join tanques_abastec t on t.id = bi.id_tanque"
                                " join bombas_abastec bo on bo.id = bi.id_bomba"
                                " order by bi.bico_concentrador, bi.id"));
        q.Open();
        for (; !q.Eof(); q.Next())
            linhas << Linha{q.Fields()[0]->AsString().trimmed(), q.Fields()[1]->AsString().trimmed(),
                            q.Fields()[2]->AsString().trimmed()};
        q.Close();
        tr.Commit();
    }
    IniFile ini(arquivoIni);
    ini.setPrivado(true);
    // The old section goes first. If five nozzles were written before and three remain, TANQUE_4
    // to BICO_5 would otherwise survive beside the new entries.
    ini.EraseSection(QStringLiteral("POSTO"));
    const quint8 chave = ChaveCriptografia();
    int n = 0;
    for (const Linha &l : linhas) {
        // Numbering starts at 1, and the three keys with the same number describe one nozzle: the
        // second is TANQUE_2, BOMBA_2 and BICO_2. A tank that feeds two nozzles is written once
        // for each.
        ++n;
        ini.WriteString(QStringLiteral("POSTO"), QStringLiteral("TANQUE_%1").arg(n), CriptografaTexto(l.tanque, chave));
        ini.WriteString(QStringLiteral("POSTO"), QStringLiteral("BOMBA_%1").arg(n), CriptografaTexto(l.bomba, chave));
        ini.WriteString(QStringLiteral("POSTO"), QStringLiteral("BICO_%1").arg(n), CriptografaTexto(l.bico, chave));
    }
    return n;
}

// Makes the company's stock of each fuel equal to what its tanks were measured to hold, logs the
// difference and dates the tanks, all in one transaction. Returns the number of fuels handled. The
// dates mark the work as done, so a second call without a new measurement finds nothing and
// returns 0.
int EntraEstoqueTanques(FbConnection &c, int idEmpresa)
{
    FbTransaction tr(c);
    tr.Start(false, false);
    // The fuels with a measurement not yet entered, and what all their tanks hold.
    QList<std::pair<int, double>> combustiveis;
    {
        SqlQuery q(&c);
        q.Transaction = &tr;
        // The inner select only picks the fuels; the sum covers all their tanks. With 3000 litres
        // already entered in one tank and 2000 newly measured in another, the result is 5000,
        // whereas summing just the pending tank would lose the 3000. A tank without a measurement
        // counts as 0.
        q.setSQL(QStringLiteral("select t.id_produto, sum(coalesce(t.est_fisico, 0)) from tanques_abastec t "
                                "join produtos p on p.id = t.id_produto "
                                "where t.id_produto in (select n.id_produto from tanques_abastec n "
                                "where n.data_estoque is null and n.est_fisico is not null) "
                                "group by t.id_produto order by t.id_produto"));
        q.Open();
        for (; !q.Eof(); q.Next())
            combustiveis << std::make_pair(q.Fields()[0]->AsInteger(), q.Fields()[1]->AsFloat());
        q.Close();
    }
    // The clock is read once, so the rows of one run share the same moment, and the date and time
    // columns cannot fall on different days around midnight.
    const QDateTime agora = QDateTime::currentDateTime();
    const QDateTime hoje(agora.date(), QTime(0, 0));
    for (const auto &[produto, medido] : combustiveis) {
        // Kept for the movement log below. With 4200 in stock and 5000 measured, the log gets 800;
        // with 4000 measured it gets -200; if both are equal, no movement is written.
        double anterior = 0;
        // A quantity of 0 cannot tell a missing row from an empty or null one, and only the
        // missing row needs an insert.
        bool temLinha = false;
        {
            SqlQuery q(&c);
            q.Transaction = &tr;
            q.setSQL(QStringLiteral("select e.quantidade from estoque e where e.idproduto = :pProd "
                                    "and e.idempresa = :pEmpresa"));
            q.ParamByName(QStringLiteral("pProd")).setAsInteger(produto);
            q.ParamByName(QStringLiteral("pEmpresa")).setAsInteger(idEmpresa);
            q.Open();
            if (!q.Eof()) {
                temLinha = true;
                anterior = q.Fields()[0]->IsNull() ? 0 : q.Fields()[0]->AsFloat();
            }
            q.Close();
        }
        // Both forms of the statement use exactly these five names, so one map serves either. A
        // name added here has to appear in both.
        const QVariantMap p{{QStringLiteral("pProd"), produto},
                            {QStringLiteral("pEmpresa"), idEmpresa},
                            {QStringLiteral("pQuant"), medido},
                            {QStringLiteral("pData"), hoje},
                            {QStringLiteral("pHora"), agora}};
        exec(c, tr,
             temLinha ? QStringLiteral("update estoque e set e.quantidade = :pQuant, e.estoque_dia = :pQuant, "
                                       "e.data_estoque = :pData, e.hora_estoque = :pHora "
                                       "where e.idproduto = :pProd and e.idempresa = :pEmpresa")
                      : QStringLiteral("insert into estoque (id, idempresa, idproduto, quantidade, estoque_dia, "
                                       "data_estoque, hora_estoque) values (gen_id(estoque_id, 1), :pEmpresa, "
                                       ":pProd, :pQuant, :pQuant, :pData, :pHora)"),
             p);
        // The product row holds its own copy of the stock, which has no company, so the figure
        // last entered replaces it whichever company it was for.
        exec(c, tr, QStringLiteral("update produtos p set p.estoque = :pQuant, p.data_estoque = :pData, "
                                   "p.hora_estoque = :pHora where p.id = :pProd"),
             {{QStringLiteral("pProd"), produto},
              {QStringLiteral("pQuant"), medido},
              {QStringLiteral("pData"), hoje},
              {QStringLiteral("pHora"), agora}});
        // The difference is the delivery (or the count's correction), in the movement log.
        if (medido != anterior)
            exec(c, tr, QStringLiteral("insert into movimento_est (id, idproduto, quantidade, data, hora, idempresa) "
                                       "values (gen_id(movimento_est_id, 1), :pProd, :pDif, :pData, :pHora, :pEmpresa)"),
                 {{QStringLiteral("pProd"), produto},
                  {QStringLiteral("pDif"), medido - anterior},
                  {QStringLiteral("pData"), hoje},
                  {QStringLiteral("pHora"), agora},
                  {QStringLiteral("pEmpresa"), idEmpresa}});
        // Dates all tanks of the fuel, which takes them out of the selection at the top. A later
        // measurement is picked up only when its tank has a null DATA_ESTOQUE again.
        exec(c, tr, QStringLiteral("update tanques_abastec t set t.data_estoque = :pData, t.hora_estoque = :pHora "
                                   "where t.id_produto = :pProd"),
             {{QStringLiteral("pProd"), produto}, {QStringLiteral("pData"), hoje}, {QStringLiteral("pHora"), agora}});
    }
    tr.Commit();
    return int(combustiveis.size());
}

// Writes the nozzle list into this installation's ini file and then enters the measured tank
// stock. Returns the number of nozzles; the number of fuels goes through the pointer, which may be
// null if the caller does not want it.
int GravaConfigPostoInstalacao(const QString &programDir, int *combustiveisComEstoque)
{
    Paths::setProgramDir(QFileInfo(programDir).absoluteFilePath());
    // Found whatever the case of its name, as the program finds it.
    const QStringList achados = QDir(programDir).entryList({QStringLiteral("ArqVerifica.ini")}, QDir::Files,
                                                           QDir::Name | QDir::IgnoreCase);
    // Here the file must already exist, unlike in AdicionaCaixa, which writes to a default name
    // when none is found.
    if (achados.isEmpty())
        throw EInOutError(QStringLiteral("No ArqVerifica.ini in '%1': start the program once first").arg(programDir));
    const QString config = TDmConexao::arquivoConfig();
    if (!QFileInfo::exists(config))
        throw EInOutError(QStringLiteral("No config.ini in '%1'").arg(programDir));
    const IniFile cfg(config);
    FbConnection c;
    c.Database = cfg.ReadString(QStringLiteral("DADOS"), QStringLiteral("PATH"), TDmConexao::pathPadrao());
    c.UserName = cfg.ReadString(QStringLiteral("DADOS"), QStringLiteral("USUARIO"), TDmConexao::usuarioPadrao());
    c.Password = cfg.ReadString(QStringLiteral("DADOS"), QStringLiteral("SENHA"), TDmConexao::senhaPadrao());
    c.Open();
    try {
        const QString arqVerifica = QDir(programDir).filePath(achados.first());
        // The ini file is complete before the stock is touched. If the stock step then fails, the
        // new section stays, and running the function again rewrites it from the database.
        const int n = GravaArquivoConfigPosto(c, arqVerifica);
        // The stock goes to the company of this installation's register.
        int empresa = 1;
        {
            FbTransaction tr(c);
            tr.Start(true);
            SqlQuery q(&c);
            q.Transaction = &tr;
            // The cast gives the parameter a width of its own. The text comes from a file and may
            // be longer than the column, and it should then just match no row instead of raising
            // an error.
            q.setSQL(QStringLiteral("select d.idempresa from dados_pdv d where d.caixa = cast(:pCaixa as varchar(100))"));
            q.ParamByName(QStringLiteral("pCaixa"))
                .setAsString(IniFile(arqVerifica).ReadString(QStringLiteral("PAFECF"), QStringLiteral("CAIXA"),
                                                             QStringLiteral("001")));
            q.Open();
            // Company 1 remains in use when the register is not found or its company is null or
            // not positive.
            if (!q.Eof() && q.Fields()[0]->AsInteger() > 0)
                empresa = q.Fields()[0]->AsInteger();
            q.Close();
            tr.Commit();
        }
        const int comEstoque = EntraEstoqueTanques(c, empresa);
        if (combustiveisComEstoque)
            *combustiveisComEstoque = comEstoque;
        c.Close();
        return n;
    } catch (...) {
        // As in AdicionaCaixa, an error while closing must not hide the one that led here.
        try {
            c.Close();
        } catch (const Exception &) {
        }
        throw;
    }
}
