#include "data/Instalacao.h"
#include "data/DbSchema.h"
#include "data/DmConexao.h"
#include "data/FbConnection.h"
#include "data/Library.h"
#include "data/LibraryText.h"
#include "data/SenhaUsuario.h"
#include "data/SqlQuery.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/SystemInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <memory>

QString GeraSenhaAleatoria(int length)
{
    static const QString chars = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789");
    QString out;
    for (int i = 0; i < length; ++i)
        out += chars[int(QRandomGenerator::system()->bounded(quint32(chars.size())))];
    return out;
}

namespace {

void exec(FbConnection &c, FbTransaction &tr, const QString &sql, const QVariantMap &params = {})
{
    SqlQuery q(&c);
    q.Transaction = &tr;
    q.setSQL(sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.ParamByName(it.key()).setValue(it.value());
    q.ExecSQL();
}

void seed(FbConnection &c, const QString &adminPassword, const QString &nomeFuncionario)
{
    FbTransaction tr(c);
    tr.Start(false, false);
    SqlQuery id(&c);
    id.Transaction = &tr;
    id.setSQL(QStringLiteral("select gen_id(EMPRESA_ID, 1) from rdb$database"));
    id.Open();
    const int empresa = id.Fields()[0]->AsInteger();
    exec(c, tr, QStringLiteral("insert into EMPRESA (ID, RAZAO_SOCIAL, FANTASIA, COD_ASSIN, CRT, PERFIL_PAFECF)"
                               " values (:pID, 'EMPRESA', 'EMPRESA', 0, 0, 'N')"),
         {{QStringLiteral("pID"), empresa}});
    exec(c, tr, QStringLiteral(
             "insert into CONFIG (ID_EMPRESA, CADASTRAR_CHEQUES, TELAVENDAPADRAO, TIPO_BUSCA_CLIENTE, EXIBIR,"
             " TIPO_EMPRESA, TIPODOC_PADRAO, TIPO_COMISSAO, NFE_VERSAODF, TIPO_CALC_PERC, CONTROLAR_ESTCOMP,"
             " PED_EDITAR_CLI, ATUALIZAR_PRECO, COMISSAO_INTEGRAL_SEG, COMISSAO_INTEGRAL_TER, COMISSAO_INTEGRAL_QUA,"
             " COMISSAO_INTEGRAL_QUI, COMISSAO_INTEGRAL_SEX, COMISSAO_INTEGRAL_SAB, COMISSAO_INTEGRAL_DOM,"
             " SAT_VERSAO)"
             " values (:pID, 'N', 0, 0, 0, 0, 0, 0, 0, 1, 'N', 'S', 'S', 'F', 'F', 'F', 'F', 'F', 'F', 'F', '0.07')"),
         {{QStringLiteral("pID"), empresa}});
    exec(c, tr, QStringLiteral("insert into DADOS_PDV (CAIXA, DESCRICAO, ATIVO, SINCRONIZADO, IDEMPRESA)"
                               " values ('001', 'CAIXA 001', 'T', 'S', :pID)"),
         {{QStringLiteral("pID"), empresa}});
    // The unidentified consumer as the configuration's default customer: every sale starts from
    // it, and without one the consumer identification refuses to confirm.
    id.setSQL(QStringLiteral("select gen_id(CONTATO_ID, 1) from rdb$database"));
    id.Open();
    const int consumidor = id.Fields()[0]->AsInteger();
    exec(c, tr, QStringLiteral("insert into CONTATO (ID, NOME, CNPJ_CPF, TIPO_CONTATO, ATIVO, SINCRONIZADO)"
                               " values (:pID, 'CONSUMIDOR FINAL', '11111111111', 'A', 'T', 'N')"),
         {{QStringLiteral("pID"), consumidor}});
    exec(c, tr, QStringLiteral("update CONFIG set CLIENTE_PADRAO = :pCliente where ID_EMPRESA = :pID"),
         {{QStringLiteral("pCliente"), consumidor}, {QStringLiteral("pID"), empresa}});
    // One cash payment form, so that a new installation can close a sale: paid at once, moving
    // the cash, no receivables.
    exec(c, tr, QStringLiteral("insert into FORMA_PAGTO (ID, DESCRICAO, TIPO_PAGTO, TIPO_DOCUMENTO, GERAR_CONTA,"
                               " MOVIMENO_CAIXA, ATIVO, FORMA_PAGTO, QUANT_PAGTOS)"
                               " values (1, 'A VISTA', 0, 0, 'N', 'S', 'T', '0', 1)"));
    // One active employee, so that a new installation can open its cash; the administrator is
    // that employee's user.
    id.setSQL(QStringLiteral("select gen_id(FUNCIONARIO_ID, 1) from rdb$database"));
    id.Open();
    const int funcionario = id.Fields()[0]->AsInteger();
    exec(c, tr, QStringLiteral("insert into FUNCIONARIO (ID, NOME, ATIVO, SINCRONIZADO) values (:pID, :pNome, 'T', 'N')"),
         {{QStringLiteral("pID"), funcionario}, {QStringLiteral("pNome"), nomeFuncionario.left(50)}});
    exec(c, tr, QStringLiteral("insert into USUARIOS (ID, USUARIO, SENHA, ATIVO, TIPO_USUARIO, NOME_USUAIO, ID_PERFIL, ID_FUNC)"
                               " values (gen_id(USUARIOS_ID, 1), 'ADMIN', :pSenha, 'T', 0, 'ADMINISTRADOR', 1, :pFunc)"),
         {{QStringLiteral("pSenha"), SenhaUsuario::Hash(adminPassword)},
          {QStringLiteral("pFunc"), funcionario}});

    // The installation's technical data (the main form's caption shows its version), stamped as
    // the fiscal records verify it: the stored row, columns in table order.
    exec(c, tr, QStringLiteral("insert into DADOS_TECNICOS (ID, DENOMINACAO, PAFECF, VERSAO)"
                               " values (gen_id(DADOS_TECNICOS_ID, 1), 'Palmetra', 'Emissor de Documento Fiscal', :pVersao)"),
         {{QStringLiteral("pVersao"), SystemInfo::programVersion()}});
    SqlQuery tecnicos(&c);
    tecnicos.Transaction = &tr;
    tecnicos.setSQL(QStringLiteral("select * from DADOS_TECNICOS"));
    tecnicos.Open();
    exec(c, tr, QStringLiteral("update DADOS_TECNICOS set MD5REGISTRO = :pMD5 where ID = :pID"),
         {{QStringLiteral("pMD5"), GeraMD5Registro(tecnicos)},
          {QStringLiteral("pID"), tecnicos.FieldByName(QStringLiteral("ID")).AsInteger()}});
    tr.Commit();
}

} // namespace

QString CriaChavesAssinatura(const QString &programDir)
{
    const QString priv = QDir(programDir).filePath(QStringLiteral("chave_privada.pem"));
    const QString pub = QDir(programDir).filePath(QStringLiteral("chave_publica.pem"));
    if (QFileInfo::exists(priv))
        return QString();
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(1024), EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> privBio(BIO_new(BIO_s_mem()), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> pubBio(BIO_new(BIO_s_mem()), BIO_free);
    if (!key || !privBio || !pubBio
        || !PEM_write_bio_PrivateKey_traditional(privBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)
        || !PEM_write_bio_PUBKEY(pubBio.get(), key.get()))
        throw EInOutError(QStringLiteral("Cannot generate the signing key pair"));
    auto text = [](BIO *b) {
        char *data = nullptr;
        const long n = BIO_get_mem_data(b, &data);
        return QByteArray(data, int(n));
    };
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

ResultadoInstalacao CriaInstalacao(const QString &programDir, const QString &schemaDir,
                                   const QString &adminPassword, const QString &dbPassword,
                                   const QString &nomeFuncionario)
{
    ResultadoInstalacao r;
    if (DbSchema::schemaFiles(schemaDir).isEmpty())
        throw EDatabaseError(QStringLiteral("No schema files in '%1'").arg(schemaDir));
    if (!QDir().mkpath(programDir))
        throw EInOutError(QStringLiteral("Cannot create the folder '%1'").arg(programDir));
    Paths::setProgramDir(QFileInfo(programDir).absoluteFilePath());

    const QString config = TDmConexao::arquivoConfig();
    if (!QFileInfo::exists(config)) {
        r.senhaBanco = dbPassword;
        if (r.senhaBanco.isEmpty()) {
            r.senhaBanco = GeraSenhaAleatoria();
            r.senhaBancoGerada = true;
        }
        TDmConexao::escreveConfig(config, r.senhaBanco);
        r.configCriado = true;
    }
    const IniFile ini(config);
    FbConnection c;
    c.Database = ini.ReadString(QStringLiteral("DADOS"), QStringLiteral("PATH"), TDmConexao::pathPadrao());
    c.UserName = ini.ReadString(QStringLiteral("DADOS"), QStringLiteral("USUARIO"), TDmConexao::usuarioPadrao());
    c.Password = ini.ReadString(QStringLiteral("DADOS"), QStringLiteral("SENHA"), TDmConexao::senhaPadrao());
    r.database = c.Database;
    if (fb::isLocalDatabase(c.Database)) {
        if (QFileInfo::exists(c.Database))
            throw EDatabaseError(QStringLiteral("The database '%1' already exists").arg(c.Database));
        QDir().mkpath(QFileInfo(c.Database).absolutePath());
    }

    r.usuarioAdmin = QStringLiteral("ADMIN");
    r.senhaAdmin = adminPassword;
    if (r.senhaAdmin.isEmpty()) {
        r.senhaAdmin = GeraSenhaAleatoria();
        r.senhaAdminGerada = true;
    }
    if (r.senhaAdmin.size() > 20)
        throw EDatabaseError(QStringLiteral("The administrator password has more than 20 characters"));

    c.CreateDatabase();
    try {
        // Built without synchronous writes (nobody uses it yet), then switched back on for good.
        c.Close();
        c.ForcedWrites = 0;
        c.Open();
        DbSchema::applySchema(c, schemaDir);
        r.funcionario = nomeFuncionario.trimmed().isEmpty() ? QStringLiteral("OPERADOR") : nomeFuncionario.trimmed();
        seed(c, r.senhaAdmin, r.funcionario);
        r.chaveCriada = CriaChavesAssinatura(programDir);
        c.Close();
        c.ForcedWrites = 1;
        c.Open();
        c.Close();
    } catch (...) {
        // A half-built database is worse than none: the next run of the tool starts over.
        try {
            c.Close();
        } catch (const Exception &) {
        }
        if (fb::isLocalDatabase(r.database))
            QFile::remove(r.database);
        throw;
    }
    return r;
}
