/*
 * Answers FiscNET text commands the way a printer with a coupon and a fiscal day would. takeFrame
 * cuts one command out of the received bytes and splits it into fields, parametros turns those
 * fields into names and values, and resposta builds the answer text. On top of them responde picks
 * a branch by the command's name, reads or changes the fiscal memory, and answers through ok,
 * falha or resultado under the command's own sequence number. The tables of rates, payment forms
 * and vouchers are looked up before the memory is asked to act, so an unknown index changes
 * nothing.
 */
#include "testing/FakeFiscNET.h"

#include <QRegularExpression>

// Takes one command from buf, or returns false and leaves the unfinished part there for the next
// bytes. From {5;LeInteiro;NomeInteiro="COO";30} come seq 5, comando LeInteiro and the single
// field NomeInteiro="COO", quotes included.
bool FakeFiscNET::takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &)
{
    // Bytes ahead of the opening brace belong to no command. They go to controle, where the caller
    // can still react to a control byte.
    while (!buf.isEmpty() && buf.at(0) != '{') {
        controle += buf.at(0);
        buf.remove(0, 1);
    }
    static const QRegularExpression fim(QStringLiteral(";(\\d+)\\}"));
    // Latin-1 turns one byte into one character, so the end of the match in the string is also a
    // byte offset in buf.
    const QRegularExpressionMatch m = fim.match(QString::fromLatin1(buf));
    if (!m.hasMatch())
        return false;
    const qsizetype n = m.capturedEnd();
    out.bruto = buf.left(n);
    buf.remove(0, n);
    const QByteArray corpo = out.bruto.mid(1, out.bruto.size() - 2);
    const QList<QByteArray> partes = corpo.split(';');
    out.seq = partes.value(0).toInt();
    out.comando = partes.value(1);
    // The parameters are cut out by position, from the second semicolon to the last, and not taken
    // from partes, which a semicolon inside a quoted value would have split further.
    const qsizetype a = corpo.indexOf(';', corpo.indexOf(';') + 1);
    const qsizetype z = corpo.lastIndexOf(';');
    const QByteArray params = corpo.mid(a + 1, z - a - 1).trimmed();
    // Split at blanks outside quotes.
    QByteArray atual;
    bool aspas = false;
    for (qsizetype i = 0; i < params.size(); ++i) {
        const char c = params.at(i);
        // An escape inside quotes is copied with its backslash and the byte after it skips the
        // tests below, so an escaped quote does not close the value. Decoding is left to whoever
        // reads the value.
        if (c == '\\' && aspas && i + 1 < params.size()) {
            atual += c;
            atual += params.at(++i);
            continue;
        }
        if (c == '"')
            aspas = !aspas;
        if (c == ' ' && !aspas) {
            // After the first blank of a run atual is empty, so the further ones add no empty
            // fields.
            if (!atual.isEmpty())
                out.campos << atual;
            atual.clear();
            continue;
        }
        atual += c;
    }
    if (!atual.isEmpty())
        out.campos << atual;
    return true;
}

// Cuts at the first equals sign, so a value may contain others. A value in quotes or "#" loses its
// first and last byte, escapes stay as they came, and a name given twice keeps the last value.
QMap<QByteArray, QByteArray> FakeFiscNET::parametros(const FakeFrame &f)
{
    QMap<QByteArray, QByteArray> r;
    for (const QByteArray &c : f.campos) {
        const qsizetype e = c.indexOf('=');
        QByteArray v = c.mid(e + 1);
        if (v.startsWith('"') || v.startsWith('#'))
            v = v.mid(1, v.size() - 2);
        r.insert(c.left(e), v);
    }
    return r;
}

// The closing number counts the bytes from the opening brace up to, but not including, the last
// semicolon. With cont 5, code 0 and ValorInteiro=118 that is 21, and the answer reads
// {5;0;ValorInteiro=118;21}.
QByteArray FakeFiscNET::resposta(int cont, int codigo, const QByteArray &valores)
{
    const QByteArray t = "{" + QByteArray::number(cont) + ";" + QByteArray::number(codigo) + ";" + valores;
    return t + ";" + QByteArray::number(t.size()) + "}";
}

// --- the printer with its coupon ---------------------------------------------------------------

#include "testing/DiaFiscalFake.h"

#include <QDateTime>

namespace {
// Dots are thousands marks and must go first: in the other order the comma, already turned into a
// point, would be removed with them. "1.234,50" gives 1234.5, and a missing or unreadable value
// gives 0.
double decimal(QByteArray v) { return v.replace('.', "").replace(',', '.').toDouble(); }
QByteArray moeda(double v) { return QByteArray::number(v, 'f', 2).replace('.', ','); }
} // namespace

FakeFiscNETFiscal::FakeFiscNETFiscal() : ImpressoraFiscalFake(std::make_unique<FakeFiscNET>()) { liga(); }

// Reads the number between the brackets, 11 in "VendaBrutaReducao[11]". The callers have already
// found an opening bracket in the name; text that is not a number gives 0.
int FakeFiscNETFiscal::indice(const QByteArray &registro)
{
    const qsizetype a = registro.indexOf('[');
    return registro.mid(a + 1, registro.indexOf(']') - a - 1).toInt();
}

QByteArray FakeFiscNETFiscal::ultimaReducao()
{
    // The record of 468 digits: grand total at 3 (18), cancellations 21, discounts 35,
    // surcharges 63, gross sales 77 (14 each), the rates' totals from 155 in the table's order,
    // substitution 395, exempt 409, not taxed 423, the last COO at 451 and the movement date
    // (ddmmyy) at 463.
    const MemoriaFiscalFake::Reducao &z = memoria().dados().reducao;
    const auto valor = [](double v, int n) { return campo::zeros(campo::centavos(v), n); };
    QByteArray r(468, '0');
    // Positions count from 1, as in the list above, hence pos - 1. Overwriting exactly as many
    // bytes as v holds keeps the record's length and the place of the fields behind it.
    const auto poe = [&](int pos, const QByteArray &v) { r.replace(pos - 1, v.size(), v); };
    poe(3, valor(z.gt, 18));
    poe(21, valor(z.cancelamentos, 14));
    poe(35, valor(z.descontos, 14));
    poe(63, valor(z.acrescimos, 14));
    poe(77, valor(z.vendaBruta, 14));
    // The slot follows the order in the table, not the key. Keys 0 and 1 go to positions 155 and
    // 169, and so would keys 3 and 7 if they were the only two.
    int i = 0;
    for (auto a = aliquotas.cbegin(); a != aliquotas.cend(); ++a, ++i)
        poe(155 + 14 * i, valor(z.total(QByteArray::number(a.key())), 14));
    poe(395, valor(z.total("-2"), 14));
    poe(409, valor(z.total("-3"), 14));
    poe(423, valor(z.total("-4"), 14));
    poe(451, campo::zeros(z.coo, 6));
    // An invalid date formats as empty text and would leave six zeros in the field, which no host
    // can read as a day; the substitute gives 010100.
    const QDate mov = z.movimento.isValid() ? z.movimento : QDate(2000, 1, 1);
    poe(463, mov.toString(QStringLiteral("ddMMyy")).toLatin1());
    return r;
}

FakeReply FakeFiscNETFiscal::ok(const FakeFrame &f, const QByteArray &valores)
{
    FakeReply r;
    r.corpo = FakeFiscNET::resposta(f.seq, 0, valores);
    return r;
}

FakeReply FakeFiscNETFiscal::falha(const FakeFrame &f, int codigo, const QByteArray &nome)
{
    FakeReply r;
    r.corpo = FakeFiscNET::resposta(f.seq, codigo, "NomeErro=\"" + nome + "\" Circunstancia=\"" + f.comando + "\"");
    return r;
}

// Turns the memory's verdict into an answer. The operation has already run by then, since the
// callers pass its result as e, and depoisDe hears of it only on success. Verdicts without a case
// of their own share code 8008 with the closed coupon.
FakeReply FakeFiscNETFiscal::resultado(const FakeFrame &f, MemoriaFiscalFake::Erro e, const QByteArray &operacao)
{
    using Erro = MemoriaFiscalFake::Erro;
    switch (e) {
    case Erro::Nenhum: memoria().depoisDe(operacao); return ok(f);
    case Erro::CupomAberto: return falha(f, 8007, "ErroCMDDocumentoAberto");
    case Erro::CupomFechado: return falha(f, 8008, "ErroCMDForaSequencia");
    case Erro::ItemRecusado: return falha(f, 8031, "ErroCMDItemRecusado");
    case Erro::ItemInexistente: return falha(f, 8044, "ErroCMDItemInexistente");
    case Erro::FormaInexistente: return falha(f, 8027, "ErroCMDFormaPagamentoIndefinida");
    case Erro::CancelamentoNaoPermitido: return falha(f, 8049, "ErroCMDCancelamentoNaoPermitido");
    case Erro::RequerZ: return falha(f, 8020, "ErroCMDReducaoZPendente");
    case Erro::Bloqueada: return falha(f, 8021, "ErroCMDDiaFechado");
    default: return falha(f, 8008, "ErroCMDForaSequencia");
    }
}

// The tests run from top to bottom and the first match answers. Readings come first and leave the
// memory's figures alone; then come the non-fiscal commands, the fiscal ones and the closing of
// documents.
FakeReply FakeFiscNETFiscal::responde(const FakeFrame &f)
{
    using Estado = MemoriaFiscalFake::Estado;
    MemoriaFiscalFake &m = memoria();
    MemoriaFiscalFake::Dados &d = m.dados();
    const QByteArray &c = f.comando;
    const auto p = FakeFiscNET::parametros(f);
    if (c == "LeTexto") {
        const QByteArray n = p.value("NomeTexto");
        // A name without a branch below leaves v empty and is still answered with code 0.
        // LeInteiro and LeMoeda do the same with a zero.
        QByteArray v;
        if (n == "VersaoSW")
            v = "01.02.03";
        else if (n == "Marca")
            v = "Elgin";
        else if (n == "Modelo")
            v = "ELGIN FIT";
        else if (n == "NumeroSerieECF")
            v = serie;
        else if (n == "CNPJ")
            v = "11111111000191";
        else if (n == "IE")
            v = "111111111111";
        else if (n == "DadosUltimaReducaoZ")
            v = ultimaReducao();
        return ok(f, "ValorTexto=\"" + v + "\"");
    }
    if (c == "LeInteiro") {
        const QByteArray n = p.value("NomeInteiro");
        qint64 v = 0;
        if (n == "EstadoFiscal") {
            switch (d.estado) {
            case Estado::Livre: v = 1; break;
            case Estado::Venda: v = 2; break;
            case Estado::Pagamento: v = 4; break;
            case Estado::Relatorio: v = 32; break;
            case Estado::NaoFiscal: v = 128; break;
            }
        } else if (n == "Indicadores") {
            // 32 the day closed by today's Z, 128 a Z due.
            v = m.dia() == MemoriaFiscalFake::Dia::Bloqueado ? 32 : m.dia() == MemoriaFiscalFake::Dia::RequerZ ? 128 : 0;
        } else if (n == "COO")
            v = d.coo;
        else if (n == "CCF")
            v = d.ccf;
        else if (n == "GNF")
            v = d.gnf;
        else if (n == "GRG")
            v = d.grg;
        else if (n == "CDC")
            v = d.cdc;
        else if (n == "CRZ")
            v = d.crz;
        else if (n == "CRO")
            v = d.cro;
        else if (n == "ECF" || n == "Loja" || n == "ContadorProprietarios")
            v = 1;
        else if (n == "COOInicioDia") {
            // The day's first document (none yet: the next one).
            const int inicial = m.totaisDoDia().cooInicial;
            v = inicial > 0 ? inicial : d.coo + 1;
        }
        else if (n == "Arredondamento")
            v = d.arredondaProgramado ? 0 : 1;   // 0 rounds, 1 cuts
        else if (n == "ContadorDocUltimoItemVendido")
            v = m.cupomAberto() ? m.itens() : 0;
        // How many times each non-fiscal voucher was issued in the day.
        else if (n.startsWith("CON["))
            v = m.totaisDoDia().naoFiscal(QByteArray::number(indice(n))).contador;
        else if (n == "TipoUltimoDocEmitido")
            v = d.ultimoFoiCupom ? (d.atual.cancelado ? 7 : 3) : 4;
        return ok(f, "ValorInteiro=" + QByteArray::number(v));
    }
    if (c == "LeMoeda") {
        const QByteArray n = p.value("NomeDadoMonetario");
        double v = 0;
        if (n == "GT")
            v = d.gt;
        else if (n == "TotalDocLiquido")
            v = m.cupomAberto() ? d.atual.total() : 0;
        else if (n == "TotalDocValorPago")
            v = m.cupomAberto() ? d.atual.pago() : 0;
        else if (n.startsWith("VendaBrutaReducao[")) {
            // The fiscal memory keeps the last Z.
            if (indice(n) != d.reducao.crz)
                return falha(f, 11017, "ErroCMDIndiceForaDaFaixa");
            v = d.reducao.vendaBruta;
        } else if (n.startsWith("TotalDia")) {
            // The day's figures so far (they start again after each Z), by the code the items
            // were sold under: the rate's own, -2 substitution, -3 exempt, -4 not taxed.
            const MemoriaFiscalFake::Reducao dia = m.totaisDoDia();
            if (n.startsWith("TotalDiaValorAliquota["))
                v = dia.total(QByteArray::number(indice(n)));
            else if (n == "TotalDiaVendaBruta")
                v = dia.vendaBruta;
            else if (n == "TotalDiaCancelamentosIcms")
                v = dia.cancelamentos;
            else if (n == "TotalDiaDescontos")
                v = dia.descontos;
            else if (n == "TotalDiaAcrescimos")
                v = dia.acrescimos;
            else if (n == "TotalDiaSubstituicaoTributariaICMS")
                v = dia.total("-2");
            else if (n == "TotalDiaIsencaoICMS")
                v = dia.total("-3");
            else if (n == "TotalDiaNaoTributadoICMS")
                v = dia.total("-4");
            else if (n.startsWith("TotalDiaNaoFiscal["))
                v = dia.naoFiscal(QByteArray::number(indice(n))).total;
            // The payment forms: cash (code -2) apart, the programmable ones by their code
            // from 1 on.
            else if (n == "TotalDiaDinheiro")
                v = m.totalForma("-2");
            else if (n.startsWith("TotalDiaMeioPagamento[")) {
                // The range is checked, not the table: index 5 is answered even when formas has no
                // entry 5, while 0 and 15 are refused.
                const int k = indice(n);
                if (k < 1 || k > 14)
                    return falha(f, 11017, "ErroCMDIndiceForaDaFaixa");
                v = m.totalForma(QByteArray::number(k));
            }
        }
        return ok(f, "ValorMoeda=" + moeda(v));
    }
    if (c == "LeIndicador") {
        const QByteArray n = p.value("NomeIndicador");
        // Starts as true, so a name other than the two below is answered with 1.
        bool v = true;
        if (n == "DiaAberto")
            v = d.movimento.isValid();
        else if (n == "DiaFechado")
            v = m.dia() == MemoriaFiscalFake::Dia::Bloqueado;
        return ok(f, QByteArray("ValorNumericoIndicador=") + (v ? "1" : "0") + " ValorTextoIndicador=\"" + (v ? "1" : "0") + "\"");
    }
    // The date and time of the last Z, the one the fiscal memory keeps.
    const auto daReducao = [&](const QByteArray &nome) { return nome.contains("Reducao[") && indice(nome) == d.reducao.crz; };
    if (c == "LeData") {
        const QByteArray nome = p.value("NomeData");
        // Just the number of the last Z passes: with crz at 41, DataReducao[41] is answered and
        // DataReducao[40] refused.
        if (nome.startsWith("DataReducao[") && !daReducao(nome))
            return falha(f, 11017, "ErroCMDIndiceForaDaFaixa");
        // A name that is neither the opening date nor a reduction gets the memory's current date,
        // not a refusal.
        const QDate dia = nome == "DataAbertura" ? dataMovimentoFake(m)
                          : daReducao(nome)      ? d.reducao.emissao.date()
                                                 : m.agora().date();
        return ok(f, "ValorData=#" + dia.toString(QStringLiteral("dd/MM/yyyy")).toLatin1() + "#");
    }
    if (c == "LeHora") {
        const QByteArray nome = p.value("NomeHora");
        if (nome.startsWith("HoraReducao[") && !daReducao(nome))
            return falha(f, 11017, "ErroCMDIndiceForaDaFaixa");
        const QTime hora = daReducao(nome) ? d.reducao.emissao.time() : m.agora().time();
        return ok(f, "ValorHora=#" + hora.toString(QStringLiteral("HH:mm:ss")).toLatin1() + "#");
    }
    if (c == "LeAliquota") {
        // A missing parameter reads as 0. In the default tables that is an existing rate here and
        // an existing voucher in LeNaoFiscal, but LeMeioPagamento refuses it, as its keys are -2
        // and 1.
        const int k = p.value("CodAliquotaProgramavel").toInt();
        if (!aliquotas.contains(k))
            return falha(f, 8026, "ErroCMDAliquotaNaoCarregada");
        return ok(f, "AliquotaICMS=t CodAliquotaProgramavel=" + QByteArray::number(k) + " PercentualAliquota=" + aliquotas[k]);
    }
    if (c == "LeMeioPagamento") {
        const int k = p.value("CodMeioPagamentoProgram").toInt();
        if (!formas.contains(k))
            return falha(f, 8027, "ErroCMDFormaPagamentoIndefinida");
        return ok(f, "CodMeioPagamentoProgram=" + QByteArray::number(k) + " NomeMeioPagamento=\"" + formas[k]
                         + "\" PermiteVinculado=f");
    }
    if (c == "LeNaoFiscal") {
        const int k = p.value("CodNaoFiscal").toInt();
        if (!comprovantes.contains(k))
            return falha(f, 8028, "ErroCMDNaoFiscalIndefinido");
        return ok(f, "CodNaoFiscal=" + QByteArray::number(k) + " NomeNaoFiscal=\"" + comprovantes[k] + "\"");
    }
    // AcresceSubtotal, PagaCupom and CancelaCupom serve both kinds of document. While a non-fiscal
    // voucher is open the branches just below take them; otherwise they fall through to the fiscal
    // branches of the same name, so these must stay further down.
    const bool naoFiscal = d.estado == Estado::NaoFiscal;
    if (c == "AbreCupomNaoFiscal")
        return resultado(f, m.abreNaoFiscal(false), "abre nao fiscal");
    if (c == "EmiteItemNaoFiscal") {
        const int k = p.value("CodNaoFiscal").toInt();
        if (!comprovantes.contains(k))
            return falha(f, 8028, "ErroCMDNaoFiscalIndefinido");
        return resultado(f, m.itemNaoFiscal(QByteArray::number(k), decimal(p.value("Valor"))), "item nao fiscal");
    }
    if (c == "AcresceSubtotal" && naoFiscal)
        return resultado(f, m.subtotalizaNaoFiscal(decimal(p.value("ValorAcrescimo"))), "subtotal");
    if (c == "PagaCupom" && naoFiscal) {
        const int k = p.value("CodMeioPagamento").toInt();
        if (!formas.contains(k))
            return falha(f, 8027, "ErroCMDFormaPagamentoIndefinida");
        return resultado(f, m.pagaNaoFiscal(QByteArray::number(k), decimal(p.value("Valor"))), "pagamento");
    }
    if (c == "CancelaCupom" && naoFiscal)
        return resultado(f, m.cancelaNaoFiscal(), "cancela");
    if (c == "EmiteLeituraX")
        return resultado(f, m.leituraX(), "leitura x");
    if (c == "EmiteReducaoZ")
        return resultado(f, m.reducaoZ(), "reducao z");
    if (c == "LeGerencial")
        return falha(f, 8029, "ErroCMDGerencialNaoDefinido");
    if (c == "AbreCupomFiscal")
        return resultado(f, m.abre(p.value("IdConsumidor")), "abre");
    if (c == "VendeItem") {
        MemoriaFiscalFake::Item i;
        i.codigo = p.value("CodProduto");
        i.descricao = p.value("NomeProduto");
        i.unitario = decimal(p.value("PrecoUnitario"));
        i.qtd = decimal(p.value("Quantidade"));
        i.unidade = p.value("Unidade");
        i.aliquota = p.value("CodAliquota");
        // The item carries no rounding indicator: the printer's programming decides.
        i.arredonda = d.arredondaProgramado;
        const int a = i.aliquota.toInt();
        // Codes from 0 up must be in the table, and below 0 just -2, -3 and -4 are accepted. With
        // the default table 1 passes, while 2 and -1 are refused.
        if (a >= 0 ? !aliquotas.contains(a) : (a != -2 && a != -3 && a != -4))
            return falha(f, 8026, "ErroCMDAliquotaNaoCarregada");
        return resultado(f, m.vende(i), "item");
    }
    if (c == "AcresceItemFiscal") {
        if (!m.cupomAberto() || d.atual.itens.isEmpty())
            return falha(f, 8008, "ErroCMDForaSequencia");
        // The amount is stored as a discount with its sign turned: -1,50 becomes a discount of
        // 1.5, and a positive amount a negative discount. A second command replaces the first
        // instead of adding to it. The reply comes from ok, so depoisDe is not called.
        d.atual.itens.last().desconto = -decimal(p.value("ValorAcrescimo"));
        return ok(f);
    }
    if (c == "CancelaItemFiscal")
        return resultado(f, m.cancelaItem(p.value("NumItem").toInt()), "cancela item");
    if (c == "AcresceSubtotal")
        return resultado(f, m.subtotaliza(decimal(p.value("ValorAcrescimo"))), "subtotal");
    if (c == "PagaCupom") {
        const int k = p.value("CodMeioPagamento").toInt();
        if (!formas.contains(k))
            return falha(f, 8027, "ErroCMDFormaPagamentoIndefinida");
        return resultado(f, m.pagaComSubtotal(QByteArray::number(k), decimal(p.value("Valor"))), "pagamento");
    }
    // The text reaches the coupon's footer only during payment. In the other states it is accepted
    // and dropped.
    if (c == "ImprimeTexto") {
        if (d.estado == Estado::Pagamento) {
            // The text's control bytes come as "\xHH", a backslash as "\\".
            const QByteArray t = p.value("TextoLivre");
            for (qsizetype i = 0; i < t.size(); ++i) {
                // The four bytes \x1B become the single byte 27: i moves on by 3 here and by 1 in
                // the loop. A doubled backslash gives one, and an x behind it is then plain text.
                // Other backslashes are copied as they are.
                if (t.at(i) == '\\' && i + 3 < t.size() && t.at(i + 1) == 'x') {
                    d.atual.rodape += char(t.mid(i + 2, 2).toInt(nullptr, 16));
                    i += 3;
                } else if (t.at(i) == '\\' && i + 1 < t.size() && t.at(i + 1) == '\\') {
                    d.atual.rodape += '\\';
                    ++i;
                } else {
                    d.atual.rodape += t.at(i);
                }
            }
        }
        return ok(f);
    }
    if (c == "IdentificaConsumidor")
        return ok(f);
    if (c == "EncerraDocumento") {
        // The state decides what is closed: a voucher and a report end the same way, and whatever
        // else is open or not goes to fecha, whose verdict becomes the answer.
        if (d.estado == Estado::NaoFiscal || d.estado == Estado::Relatorio)
            return resultado(f, m.fechaNaoFiscal(), "fecha nao fiscal");
        // A copy, because the footer is part of the very coupon that fecha works on.
        const QByteArray rodape = d.atual.rodape;
        return resultado(f, m.fecha(rodape), "fecha");
    }
    if (c == "CancelaCupom")
        return resultado(f, m.cancela(), "cancela");
    // The flag sets a report apart from the voucher that AbreCupomNaoFiscal opens with false.
    if (c == "AbreGerencial")
        return resultado(f, m.abreNaoFiscal(true), "abre relatorio");
    // A command without a branch is handed to desconhecido and then answered as a success, so the
    // host carries on.
    desconhecido(c);
    return ok(f);
}
