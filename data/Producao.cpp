#include "data/Producao.h"
#include "data/DmConexao.h"
#include "data/FbConnection.h"
#include "data/Library.h"
#include "data/LibraryText.h"
#include "data/SenhaUsuario.h"
#include "data/SqlQuery.h"
#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>

namespace {

const char *const kUFs[] = {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA", "MT", "MS", "MG", "PA",
                            "PB", "PR", "PE", "PI", "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO"};

QString digitos(const QString &s)
{
    QString out;
    for (QChar c : s)
        if (c.isDigit() && c.unicode() < 128)
            out += c;
    return out;
}

bool inteiroEntre(const QString &s, int min, int max)
{
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    return ok && v >= min && v <= max;
}

QString erroCNPJ(const QString &valor)
{
    const QString d = digitos(valor);
    if (d.size() != 14)
        return QStringLiteral("a CNPJ has 14 digits");
    if (!ValidaCNPJ(d))
        return QStringLiteral("wrong check digits");
    return {};
}

void exec(FbConnection &c, FbTransaction &tr, const QString &sql, const QVariantMap &params = {})
{
    SqlQuery q(&c);
    q.Transaction = &tr;
    q.setSQL(sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.ParamByName(it.key()).setValue(it.value());
    q.ExecSQL();
}

int inteiro(FbConnection &c, FbTransaction &tr, const QString &sql, const QVariantMap &params = {})
{
    SqlQuery q(&c);
    q.Transaction = &tr;
    q.setSQL(sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.ParamByName(it.key()).setValue(it.value());
    q.Open();
    return q.Eof() || q.Fields()[0]->IsNull() ? 0 : q.Fields()[0]->AsInteger();
}

// The installation's database, from its config.ini.
void abre(FbConnection &c, const QString &programDir)
{
    Paths::setProgramDir(QFileInfo(programDir).absoluteFilePath());
    const QString config = TDmConexao::arquivoConfig();
    if (!QFileInfo::exists(config))
        throw EInOutError(QStringLiteral("No config.ini in '%1': set the installation up first").arg(programDir));
    const IniFile ini(config);
    c.Database = ini.ReadString(QStringLiteral("DADOS"), QStringLiteral("PATH"), TDmConexao::pathPadrao());
    c.UserName = ini.ReadString(QStringLiteral("DADOS"), QStringLiteral("USUARIO"), TDmConexao::usuarioPadrao());
    c.Password = ini.ReadString(QStringLiteral("DADOS"), QStringLiteral("SENHA"), TDmConexao::senhaPadrao());
    c.Open();
}

// Empties a folder's files, its sub-folders kept (the program expects them).
void esvaziaPasta(const QString &pasta)
{
    QDir d(pasta);
    if (!d.exists())
        return;
    for (const QFileInfo &fi : d.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (fi.isDir())
            esvaziaPasta(fi.filePath());
        else if (!QFile::remove(fi.filePath()))
            throw EInOutError(QStringLiteral("Cannot remove '%1'").arg(fi.filePath()));
    }
}

} // namespace

const QList<CampoProducao> &CamposProducao()
{
    static const QList<CampoProducao> campos = {
        {"razao-social", "Company name (razão social)", true},
        {"fantasia", "Trade name (fantasia)", false},
        {"cnpj", "Company CNPJ", true},
        {"ie", "State registration (inscrição estadual)", true},
        {"im", "Municipal registration (inscrição municipal)", false},
        {"endereco", "Street", true},
        {"numero", "Number", true},
        {"bairro", "District (bairro)", true},
        {"uf", "State (UF, e.g. SP)", true},
        {"municipio", "Municipality's IBGE code (7 digits)", true},
        {"cidade", "City name (empty: the municipality's)", false},
        {"cep", "Postal code (CEP, 8 digits)", true},
        {"telefone", "Phone", false},
        {"crt", "Tax regime: 0 Simples Nacional, 1 Simples over the sub-limit, 2 normal", true},
        {"crt-issqn", "ISSQN regime (0 to 6)", false},
        {"rateio-issqn", "ISSQN apportionment (S or N)", false},
        {"sat-biblioteca", "Absolute path of the SAT device library", true},
        {"sat-convencao", "The library's calling convention (cdecl or stdcall)", true},
        {"codigo-ativacao", "SAT activation code", true},
        {"sh-cnpj", "Software house's CNPJ", true},
        {"sh-assinatura", "Software house's signature (signAC)", true},
        {"impressora-porta", "Receipt printer port (/dev/usb/lp0, TCP:host:9100, RAW:<CUPS queue>)", true},
        {"impressora-modelo", "Receipt printer model: 0 plain text, 1 Epson, 2 Bematech, 3 Daruma, 4 Elgin, 5 Diebold", false},
        {"impressora-colunas", "Receipt printer columns", false},
        {"cupom-fila", "CUPS queue of the other receipts (cupom.ini)", false},
        {"supervisor", "Supervisor login", false},
    };
    return campos;
}

QString ValorCampo(const DadosProducao &d, const QString &o)
{
    if (o == QLatin1String("razao-social")) return d.razaoSocial;
    if (o == QLatin1String("fantasia")) return d.fantasia;
    if (o == QLatin1String("cnpj")) return d.cnpj;
    if (o == QLatin1String("ie")) return d.inscricaoEstadual;
    if (o == QLatin1String("im")) return d.inscricaoMunicipal;
    if (o == QLatin1String("endereco")) return d.endereco;
    if (o == QLatin1String("numero")) return d.numero;
    if (o == QLatin1String("bairro")) return d.bairro;
    if (o == QLatin1String("uf")) return d.uf;
    if (o == QLatin1String("municipio")) return d.codigoMunicipio;
    if (o == QLatin1String("cidade")) return d.cidade;
    if (o == QLatin1String("cep")) return d.cep;
    if (o == QLatin1String("telefone")) return d.telefone;
    if (o == QLatin1String("crt")) return d.crt < 0 ? QString() : QString::number(d.crt);
    if (o == QLatin1String("crt-issqn")) return QString::number(d.crtIssqn);
    if (o == QLatin1String("rateio-issqn")) return d.rateioIssqn;
    if (o == QLatin1String("sat-biblioteca")) return d.bibliotecaSAT;
    if (o == QLatin1String("sat-convencao")) return d.convencaoSAT;
    if (o == QLatin1String("codigo-ativacao")) return d.codigoAtivacao;
    if (o == QLatin1String("sh-cnpj")) return d.cnpjSoftwareHouse;
    if (o == QLatin1String("sh-assinatura")) return d.assinaturaSoftwareHouse;
    if (o == QLatin1String("impressora-porta")) return d.portaImpressora;
    if (o == QLatin1String("impressora-modelo")) return QString::number(d.modeloImpressora);
    if (o == QLatin1String("impressora-colunas")) return QString::number(d.colunasImpressora);
    if (o == QLatin1String("cupom-fila")) return d.filaCupom;
    if (o == QLatin1String("supervisor")) return d.supervisor;
    return {};
}

void DefineCampo(DadosProducao &d, const QString &o, const QString &valor)
{
    const QString v = valor.trimmed();
    if (o == QLatin1String("razao-social")) d.razaoSocial = v.toUpper();
    else if (o == QLatin1String("fantasia")) d.fantasia = v.toUpper();
    else if (o == QLatin1String("cnpj")) d.cnpj = digitos(v);
    else if (o == QLatin1String("ie")) d.inscricaoEstadual = v.compare(QLatin1String("ISENTO"), Qt::CaseInsensitive) == 0 ? v.toUpper() : digitos(v);
    else if (o == QLatin1String("im")) d.inscricaoMunicipal = v;
    else if (o == QLatin1String("endereco")) d.endereco = v.toUpper();
    else if (o == QLatin1String("numero")) d.numero = v.toUpper();
    else if (o == QLatin1String("bairro")) d.bairro = v.toUpper();
    else if (o == QLatin1String("uf")) d.uf = v.toUpper();
    else if (o == QLatin1String("municipio")) d.codigoMunicipio = v;
    else if (o == QLatin1String("cidade")) d.cidade = v.toUpper();
    else if (o == QLatin1String("cep")) d.cep = digitos(v);
    else if (o == QLatin1String("telefone")) d.telefone = digitos(v);
    else if (o == QLatin1String("crt")) d.crt = v.isEmpty() ? -1 : v.toInt();
    else if (o == QLatin1String("crt-issqn")) d.crtIssqn = v.toInt();
    else if (o == QLatin1String("rateio-issqn")) d.rateioIssqn = v.toUpper();
    else if (o == QLatin1String("sat-biblioteca")) d.bibliotecaSAT = v;
    else if (o == QLatin1String("sat-convencao")) d.convencaoSAT = v.toLower();
    else if (o == QLatin1String("codigo-ativacao")) d.codigoAtivacao = v;
    else if (o == QLatin1String("sh-cnpj")) d.cnpjSoftwareHouse = digitos(v);
    else if (o == QLatin1String("sh-assinatura")) d.assinaturaSoftwareHouse = v;
    else if (o == QLatin1String("impressora-porta")) d.portaImpressora = v;
    else if (o == QLatin1String("impressora-modelo")) d.modeloImpressora = v.toInt();
    else if (o == QLatin1String("impressora-colunas")) d.colunasImpressora = v.toInt();
    else if (o == QLatin1String("cupom-fila")) d.filaCupom = v;
    else if (o == QLatin1String("supervisor")) d.supervisor = v.toUpper();
}

QString ValidaCampo(const QString &o, const QString &valor)
{
    const QString v = valor.trimmed();
    const auto obrigatorio = [&] {
        for (const CampoProducao &c : CamposProducao())
            if (o == QLatin1String(c.opcao))
                return c.obrigatorio;
        return false;
    }();
    if (v.isEmpty())
        return obrigatorio ? QStringLiteral("required") : QString();
    if (o == QLatin1String("cnpj") || o == QLatin1String("sh-cnpj"))
        return erroCNPJ(v);
    if (o == QLatin1String("ie"))
        return v.compare(QLatin1String("ISENTO"), Qt::CaseInsensitive) == 0 || !digitos(v).isEmpty()
                   ? QString() : QStringLiteral("digits or ISENTO");
    if (o == QLatin1String("uf")) {
        for (const char *uf : kUFs)
            if (v.toUpper() == QLatin1String(uf))
                return {};
        return QStringLiteral("not a Brazilian state");
    }
    if (o == QLatin1String("municipio"))
        return v.size() == 7 && digitos(v) == v ? QString() : QStringLiteral("7 digits");
    if (o == QLatin1String("cep"))
        return digitos(v).size() == 8 ? QString() : QStringLiteral("8 digits");
    if (o == QLatin1String("crt"))
        return inteiroEntre(v, 0, 2) ? QString() : QStringLiteral("0, 1 or 2");
    if (o == QLatin1String("crt-issqn"))
        return inteiroEntre(v, 0, 6) ? QString() : QStringLiteral("0 to 6");
    if (o == QLatin1String("rateio-issqn"))
        return v.toUpper() == QLatin1String("S") || v.toUpper() == QLatin1String("N") ? QString() : QStringLiteral("S or N");
    if (o == QLatin1String("sat-biblioteca")) {
        // Only an absolute path is ever loaded as the device library.
        if (!QFileInfo(v).isAbsolute())
            return QStringLiteral("must be an absolute path");
        if (!QFileInfo(v).isFile() || !QFileInfo(v).isReadable())
            return QStringLiteral("no readable file there");
        return {};
    }
    if (o == QLatin1String("sat-convencao"))
        return v.toLower() == QLatin1String("cdecl") || v.toLower() == QLatin1String("stdcall")
                   ? QString() : QStringLiteral("cdecl or stdcall");
    if (o == QLatin1String("codigo-ativacao"))
        return v.size() >= 8 && v.size() <= 32 ? QString() : QStringLiteral("8 to 32 characters");
    if (o == QLatin1String("impressora-modelo"))
        return inteiroEntre(v, 0, 5) ? QString() : QStringLiteral("0 to 5");
    if (o == QLatin1String("impressora-colunas"))
        return inteiroEntre(v, 20, 80) ? QString() : QStringLiteral("20 to 80");
    if (o == QLatin1String("supervisor"))
        return v.size() <= 20 ? QString() : QStringLiteral("at most 20 characters");
    return {};
}

bool ExisteSupervisor(const QString &programDir, const QString &usuario)
{
    FbConnection c;
    abre(c, programDir);
    FbTransaction tr(c);
    tr.Start(true);
    const int n = inteiro(c, tr, QStringLiteral("select count(*) from usuarios where upper(usuario) = cast(:pUsuario as varchar(20))"
                                                " and ativo = 'T' and tipo_usuario < 2"),
                          {{QStringLiteral("pUsuario"), usuario.toUpper()}});
    tr.Commit();
    c.Close();
    return n > 0;
}

ResultadoProducao AtivaProducao(const QString &programDir, const DadosProducao &d)
{
    QStringList erros;
    for (const CampoProducao &campo : CamposProducao()) {
        const QString o = QLatin1String(campo.opcao);
        const QString e = ValidaCampo(o, ValorCampo(d, o));
        if (!e.isEmpty())
            erros << QStringLiteral("--%1: %2").arg(o, e);
    }
    if (!erros.isEmpty())
        throw EConvertError(erros.join(QLatin1Char('\n')));

    ResultadoProducao r;
    FbConnection c;
    abre(c, programDir);
    try {
        FbTransaction tr(c);
        tr.Start(false, false);
        // The company's municipality must be one of its state's.
        SqlQuery mun(&c);
        mun.Transaction = &tr;
        mun.setSQL(QStringLiteral("select m.municipio from cod_mun_ibge m join cod_uf_ibge u on u.codigo = m.cod_uf"
                                  " where m.cod_uf = :pUF and m.cod_municipio = :pMun and u.uf = :pSigla"));
        mun.ParamByName(QStringLiteral("pUF")).setAsString(d.codigoMunicipio.left(2));
        mun.ParamByName(QStringLiteral("pMun")).setAsString(d.codigoMunicipio.mid(2));
        mun.ParamByName(QStringLiteral("pSigla")).setAsString(d.uf);
        mun.Open();
        if (mun.Eof())
            throw EConvertError(QStringLiteral("--municipio: %1 is not a municipality of %2").arg(d.codigoMunicipio, d.uf));
        const QString cidade = d.cidade.isEmpty() ? mun.Fields()[0]->AsString().toUpper() : d.cidade;
        mun.Close();

        const int empresas = inteiro(c, tr, QStringLiteral("select count(*) from empresa"));
        if (empresas != 1)
            throw EDatabaseError(QStringLiteral("The installation has %1 companies; the switch expects the one the set-up made")
                                     .arg(empresas));
        const int empresa = inteiro(c, tr, QStringLiteral("select id from empresa"));

        // Homologation sales have no fiscal value: they go, with what they moved.
        const int pedidos = inteiro(c, tr, QStringLiteral("select count(*) from pedido"));
        for (const char *sql : {"delete from pedido_formapag", "delete from pedido_itens", "delete from contas",
                                "delete from nfe_xml", "delete from caixa_mov", "delete from caixa",
                                "delete from movimento_est", "delete from recargas", "delete from registro60m",
                                "delete from registro60a", "delete from registro61", "delete from paf_registro_a2",
                                "delete from nfe_numeracao", "delete from pedido"})
            exec(c, tr, QString::fromLatin1(sql));
        // Receipts owed by those sales (a database made before the table has none).
        if (inteiro(c, tr, QStringLiteral("select count(*) from rdb$relations where rdb$relation_name = 'EXTRATO_PENDENTE'")) > 0)
            exec(c, tr, QStringLiteral("delete from extrato_pendente"));
        r.feito << QStringLiteral("Homologation sales removed: %1 order(s), with their payments, receivables, cash, "
                                  "stock movements and documents").arg(pedidos);
        // The demonstration catalogue, with its stock and the NCM codes no other product uses.
        const QString demo = QStringLiteral("(select id from produtos where descricao like '%(DEMONSTRACAO)')");
        const int produtosDemo = inteiro(c, tr, QStringLiteral("select count(*) from produtos where descricao like '%(DEMONSTRACAO)'"));
        exec(c, tr, QStringLiteral("delete from ncm n where exists (select 1 from produtos p where p.codigo_ncm = n.codigo"
                                   " and p.descricao like '%(DEMONSTRACAO)') and not exists (select 1 from produtos p"
                                   " where p.codigo_ncm = n.codigo and p.descricao not like '%(DEMONSTRACAO)')"));
        for (const QString &sql : {QStringLiteral("delete from estoque where idproduto in %1"),
                                   QStringLiteral("delete from produto_aliquota where idproduto in %1"),
                                   QStringLiteral("delete from produto_composto where id in %1 or id_produto in %1"),
                                   QStringLiteral("delete from produto_fornecedor where idproduto in %1"),
                                   QStringLiteral("delete from tabela_comissao where idproduto in %1")})
            exec(c, tr, sql.arg(demo));
        exec(c, tr, QStringLiteral("delete from produtos where descricao like '%(DEMONSTRACAO)'"));
        r.feito << QStringLiteral("Demonstration products removed: %1").arg(produtosDemo);

        // The company.
        exec(c, tr, QStringLiteral("update empresa set razao_social = :pRazao, fantasia = :pFantasia, cnpj_cpf = :pCNPJ,"
                                   " inscricao_rg = :pIE, insc_munic = :pIM, endereco = :pEnd, numero = :pNum, bairro = :pBairro,"
                                   " cidade = :pCidade, uf = :pUF, cep = :pCEP, telefone = :pFone, cod_municipio = :pMun,"
                                   " crt = :pCRT, crt_issqn = :pCRTISSQN, rateio_issqn = :pRateio where id = :pID"),
             {{QStringLiteral("pRazao"), d.razaoSocial.left(60)},
              {QStringLiteral("pFantasia"), (d.fantasia.isEmpty() ? d.razaoSocial : d.fantasia).left(60)},
              {QStringLiteral("pCNPJ"), d.cnpj},
              {QStringLiteral("pIE"), d.inscricaoEstadual.left(20)},
              {QStringLiteral("pIM"), d.inscricaoMunicipal.left(20)},
              {QStringLiteral("pEnd"), d.endereco.left(60)},
              {QStringLiteral("pNum"), d.numero.left(10)},
              {QStringLiteral("pBairro"), d.bairro.left(60)},
              {QStringLiteral("pCidade"), cidade.left(60)},
              {QStringLiteral("pUF"), d.uf},
              {QStringLiteral("pCEP"), d.cep},
              {QStringLiteral("pFone"), d.telefone.left(20)},
              {QStringLiteral("pMun"), d.codigoMunicipio},
              {QStringLiteral("pCRT"), d.crt},
              {QStringLiteral("pCRTISSQN"), d.crtIssqn},
              {QStringLiteral("pRateio"), d.rateioIssqn},
              {QStringLiteral("pID"), empresa}});
        r.feito << QStringLiteral("Company: %1, CNPJ %2, %3/%4, regime %5").arg(d.razaoSocial, d.cnpj, cidade, d.uf).arg(d.crt);
        // The SAT device in production, and the CF-e receipt on the store's printer.
        exec(c, tr, QStringLiteral("update config set sat_modelo = :pModelo, nome_dll_sat = :pDLL, cod_atv_sat = :pCodigo,"
                                   " ambiente_sat = 0, sat_impressora = 1, sat_pos_modelo = :pImp, sat_pos_colunas = :pCol,"
                                   " sat_pos_porta = :pPorta where id_empresa = :pID"),
             {{QStringLiteral("pModelo"), d.convencaoSAT == QLatin1String("stdcall") ? 2 : 1},
              {QStringLiteral("pDLL"), QFileInfo(d.bibliotecaSAT).absoluteFilePath()},
              {QStringLiteral("pCodigo"), d.codigoAtivacao},
              {QStringLiteral("pImp"), d.modeloImpressora},
              {QStringLiteral("pCol"), d.colunasImpressora},
              {QStringLiteral("pPorta"), d.portaImpressora},
              {QStringLiteral("pID"), empresa}});
        r.feito << QStringLiteral("SAT device in production: %1 (%2)").arg(d.bibliotecaSAT, d.convencaoSAT);
        r.feito << QStringLiteral("CF-e receipt printer: %1 (model %2, %3 columns)")
                       .arg(d.portaImpressora).arg(d.modeloImpressora).arg(d.colunasImpressora);
        // The software house, the technical data re-stamped as the fiscal records verify them.
        exec(c, tr, QStringLiteral("update dados_tecnicos set cnpj = :pCNPJ, swh_assinatura = :pAssinatura"),
             {{QStringLiteral("pCNPJ"), d.cnpjSoftwareHouse}, {QStringLiteral("pAssinatura"), d.assinaturaSoftwareHouse}});
        {
            SqlQuery tecnicos(&c);
            tecnicos.Transaction = &tr;
            tecnicos.setSQL(QStringLiteral("select * from dados_tecnicos"));
            tecnicos.Open();
            for (; !tecnicos.Eof(); tecnicos.Next())
                exec(c, tr, QStringLiteral("update dados_tecnicos set md5registro = :pMD5 where id = :pID"),
                     {{QStringLiteral("pMD5"), GeraMD5Registro(tecnicos)},
                      {QStringLiteral("pID"), tecnicos.FieldByName(QStringLiteral("ID")).AsInteger()}});
        }
        r.feito << QStringLiteral("Software house: CNPJ %1, signature of %2 characters")
                       .arg(d.cnpjSoftwareHouse).arg(d.assinaturaSoftwareHouse.size());
        // One supervisor who can log in.
        const QString login = d.supervisor.isEmpty() ? QStringLiteral("ADMIN") : d.supervisor.toUpper();
        const int existe = inteiro(c, tr, QStringLiteral("select first 1 id from usuarios where upper(usuario) ="
                                                         " cast(:pUsuario as varchar(20)) and ativo = 'T' and tipo_usuario < 2"),
                                   {{QStringLiteral("pUsuario"), login}});
        if (existe > 0) {
            if (!d.senhaSupervisor.isEmpty()) {
                exec(c, tr, QStringLiteral("update usuarios set senha = :pSenha where id = :pID"),
                     {{QStringLiteral("pSenha"), SenhaUsuario::Hash(d.senhaSupervisor)}, {QStringLiteral("pID"), existe}});
                r.feito << QStringLiteral("Supervisor %1 kept, with the new password").arg(login);
            } else {
                r.feito << QStringLiteral("Supervisor %1 kept, its password unchanged").arg(login);
            }
        } else {
            if (d.senhaSupervisor.isEmpty())
                throw EConvertError(QStringLiteral("--supervisor: %1 does not exist; its password is needed").arg(login));
            if (d.senhaSupervisor.size() > 20)
                throw EConvertError(QStringLiteral("The supervisor's password has more than 20 characters"));
            if (inteiro(c, tr, QStringLiteral("select count(*) from usuarios where upper(usuario) = cast(:pUsuario as varchar(20))"),
                        {{QStringLiteral("pUsuario"), login}}) > 0)
                throw EConvertError(QStringLiteral("--supervisor: %1 exists but is inactive or not a supervisor").arg(login));
            const int funcionario = inteiro(c, tr, QStringLiteral("select first 1 id from funcionario where ativo = 'T' order by id"));
            exec(c, tr, QStringLiteral("insert into usuarios (id, usuario, senha, ativo, tipo_usuario, nome_usuaio, id_perfil, id_func)"
                                       " values (gen_id(usuarios_id, 1), :pUsuario, :pSenha, 'T', 1, :pNome, 1, :pFunc)"),
                 {{QStringLiteral("pUsuario"), login},
                  {QStringLiteral("pSenha"), SenhaUsuario::Hash(d.senhaSupervisor)},
                  {QStringLiteral("pNome"), login.left(30)},
                  {QStringLiteral("pFunc"), funcionario > 0 ? QVariant(funcionario) : QVariant()}});
            r.supervisorCriado = true;
            r.feito << QStringLiteral("Supervisor %1 created").arg(login);
        }
        tr.Commit();
    } catch (...) {
        try {
            c.Close();
        } catch (const Exception &) {
        }
        throw;
    }
    c.Close();

    // The homologation documents beside the program.
    const QString cupom = Paths::besideProgram(QStringLiteral("Impressora/cupom.txt"));
    if (QFileInfo::exists(cupom)) {
        QFile f(cupom);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw EInOutError(QStringLiteral("Cannot empty '%1': %2").arg(cupom, f.errorString()));
        r.feito << QStringLiteral("Simulated printer's file emptied: %1").arg(cupom);
    }
    esvaziaPasta(Paths::besideProgram(QStringLiteral("SAT")));
    r.feito << QStringLiteral("Homologation CF-e files removed from %1").arg(Paths::besideProgram(QStringLiteral("SAT")));
    if (!d.filaCupom.isEmpty()) {
        IniFile ini(Paths::besideProgram(QStringLiteral("cupom.ini")));
        ini.WriteString(QStringLiteral("IMPRESSORA"), QStringLiteral("NOME"), d.filaCupom);
        r.feito << QStringLiteral("Other receipts on the CUPS queue %1 (cupom.ini)").arg(d.filaCupom);
    }
    return r;
}
