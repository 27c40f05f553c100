-- The tax-rate totalisers of each Z reduction, and the procedures the Sintegra records of a
-- period are read from. A fiscal-printer coupon is an order with a COO that is not an NF-e,
-- CF-e or NFC-e (models 55, 59, 65); an invoice of records 50 and 54 is an order of model 55.
-- The tax code of an item: I, F, N by the product's taxation, ISS for service, else the ICMS
-- rate in four digits (18 -> 1800).

create table registro60a (
  id integer not null primary key,
  id_reg60m integer not null,
  aliquota_trib varchar(10),
  totalizador double precision,
  caixa varchar(3),
  md5registro varchar(32),
  data_emissao timestamp,
  hora_emissao timestamp,
  data_movimento timestamp,
  seriaecf varchar(30),
  contador_reinicio integer,
  contador_reducao integer
);
create generator registro60a_id;
create index registro60a_reducao on registro60a (id_reg60m);

-- 'S' once the fiscal printer closed the order's coupon: a sale the printer issued and whose
-- recording did not finish is recorded at the next opening of the sale screen.
alter table pedido add ecf_emitido char(1);

set term ^ ;

-- One row per invoice, CFOP and rate of its items that are not cancelled.
create procedure proc_registro_50 (pdatai date, pdataf date, pempresa integer)
returns (
  cpfcnpj varchar(14), inscricao varchar(14), datadocumento date, uf varchar(2), modelo varchar(2),
  serie varchar(3), numero varchar(6), cfop varchar(4), emissordocumento varchar(1),
  valorcontabil double precision, basedecalculo double precision, icms double precision,
  isentas double precision, outras double precision, aliquota double precision,
  situacao varchar(1))
as
begin
  for select left(replace(replace(replace(coalesce(p.cnpjcpf, ''), '.', ''), '-', ''), '/', ''), 14),
             case when trim(coalesce(p.inscest, '')) = '' then 'ISENTO'
                  else left(replace(replace(replace(p.inscest, '.', ''), '-', ''), '/', ''), 14) end,
             cast(p.data_entrega as date),
             coalesce(nullif(trim(p.uf_end_entrega), ''), c.uf_end, ''),
             '55', '1', right(trim(coalesce(p.numero_doc, '')), 6), coalesce(i.cfop, ''), 'P',
             sum(i.valor_total), sum(coalesce(i.base_icms, 0)), sum(coalesce(i.valor_icms, 0)),
             sum(case when coalesce(i.base_icms, 0) = 0 and right(trim(i.cst), 2) in ('30', '40', '41') then i.valor_total else 0 end),
             sum(case when coalesce(i.base_icms, 0) = 0 and coalesce(right(trim(i.cst), 2), '') not in ('30', '40', '41') then i.valor_total else 0 end),
             coalesce(i.aliq_icms, 0),
             case when p.cancelado = 'S' then 'S' else 'N' end
        from pedido p
        join pedido_itens i on i.idpedido = p.id and coalesce(i.cancelado, 'N') <> 'S'
        left join contato c on c.id = p.idcliente
       where p.idempresa = :pempresa
         and trim(p.modelo) = '55'
         and (p.confirmada = 'S' or p.cancelado = 'S')
         and p.data_entrega >= :pdatai and p.data_entrega < dateadd(1 day to :pdataf)
       group by p.id, 1, 2, 3, 4, 7, 8, 15, 16
       order by 3, 7, 8
        into :cpfcnpj, :inscricao, :datadocumento, :uf, :modelo, :serie, :numero, :cfop, :emissordocumento,
             :valorcontabil, :basedecalculo, :icms, :isentas, :outras, :aliquota, :situacao
  do
    suspend;
end^

-- One row per item, not cancelled, of the invoices of proc_registro_50.
create procedure proc_registro_54 (pdatai date, pdataf date, pempresa integer)
returns (
  cpfcnpj varchar(14), modelo varchar(2), serie varchar(3), numero varchar(6), cfop varchar(4),
  cst varchar(3), numeroitem integer, codigo varchar(14), descricao varchar(90), unidade varchar(6),
  quantidade double precision, valor double precision, valordesconto double precision,
  basedecalculo double precision, basest double precision, valoripi double precision,
  aliquota double precision)
as
begin
  for select left(replace(replace(replace(coalesce(p.cnpjcpf, ''), '.', ''), '-', ''), '/', ''), 14),
             '55', '1', right(trim(coalesce(p.numero_doc, '')), 6), coalesce(i.cfop, ''),
             coalesce(nullif(trim(i.cst), ''), i.csosn, ''), i.num_item,
             coalesce(nullif(trim(i.ean13), ''), cast(i.idproduto as varchar(14))),
             coalesce(i.descricao, pr.descricao), coalesce(nullif(trim(i.unidade), ''), pr.unidade, ''),
             i.quantidade, i.quantidade * i.valor, coalesce(i.desconto, 0),
             coalesce(i.base_icms, 0), coalesce(i.base_icms_st, 0), coalesce(i.valor_ipi, 0),
             coalesce(i.aliq_icms, 0)
        from pedido p
        join pedido_itens i on i.idpedido = p.id and coalesce(i.cancelado, 'N') <> 'S'
        left join produtos pr on pr.id = i.idproduto
       where p.idempresa = :pempresa
         and trim(p.modelo) = '55'
         and (p.confirmada = 'S' or p.cancelado = 'S')
         and p.data_entrega >= :pdatai and p.data_entrega < dateadd(1 day to :pdataf)
       order by p.data_entrega, p.numero_doc, i.num_item
        into :cpfcnpj, :modelo, :serie, :numero, :cfop, :cst, :numeroitem, :codigo, :descricao, :unidade,
             :quantidade, :valor, :valordesconto, :basedecalculo, :basest, :valoripi, :aliquota
  do
    suspend;
end^

-- One row per Z reduction of the company's registers.
create procedure proc_registro_60M (pdatai date, pdataf date, pempresa integer)
returns (
  emissao date, numserie varchar(20), numordem integer, modelodoc varchar(2),
  cooinicial integer, coofinal integer, crz integer, cro integer, vendabruta double precision,
  valorgt double precision, cd_registro60m integer)
as
begin
  for select cast(m.data_movimento as date), left(trim(coalesce(m.seriaecf, '')), 20),
             cast(nullif(trim(m.caixa), '') as integer), '2D', coalesce(m.coo_inicial, 0),
             coalesce(m.coo_final, 0), coalesce(m.contador_reducao, 0), coalesce(m.contador_reinicio, 0),
             coalesce(m.venda_bruta, 0), coalesce(m.grande_total, 0), m.id
        from registro60m m
       where m.idempresa = :pempresa
         and cast(m.data_movimento as date) between :pdatai and :pdataf
       order by m.data_movimento, m.seriaecf, m.contador_reducao
        into :emissao, :numserie, :numordem, :modelodoc, :cooinicial, :coofinal, :crz, :cro,
             :vendabruta, :valorgt, :cd_registro60m
  do
    suspend;
end^

-- The totalisers of one reduction, as the printer named them. Record 60A has no code for a
-- surcharge (rates, F, I, N, CANC, DESC, ISS only): that totaliser stays out.
create procedure proc_registro_60A (pcdreg60m integer)
returns (staliquota varchar(4), valor double precision)
as
begin
  for select left(trim(a.aliquota_trib), 4), coalesce(a.totalizador, 0)
        from registro60a a
       where a.id_reg60m = :pcdreg60m
         and upper(trim(coalesce(a.aliquota_trib, ''))) <> 'ACRE'
       order by a.id
        into :staliquota, :valor
  do
    suspend;
end^

-- The day's coupon items by printer, product and tax code (items and coupons not cancelled).
-- numserie lets the caller keep the rows of its own reduction's printer.
create procedure proc_registro_60d (pdataemis date)
returns (
  codigo varchar(14), descricao varchar(90), unidade varchar(6), quantidade double precision,
  valor double precision, basedecalculo double precision, staliquota varchar(4),
  valoricms double precision, perc_icms double precision, numserie varchar(20))
as
declare variable trib integer;
begin
  for select coalesce(nullif(trim(i.ean13), ''), cast(i.idproduto as varchar(14))),
             max(coalesce(pr.descricao, i.descricao)), max(coalesce(nullif(trim(pr.unidade), ''), i.unidade, '')),
             coalesce(pr.tributacao, 2), coalesce(i.aliq_icms, pr.aliquota_icms, 0),
             left(trim(coalesce(p.numserieecf, '')), 20),
             sum(i.quantidade), sum(i.valor_total)
        from pedido p
        join pedido_itens i on i.idpedido = p.id and coalesce(i.cancelado, 'N') = 'N'
        left join produtos pr on pr.id = i.idproduto
       where p.coo > 0
         and coalesce(trim(p.modelo), '') not in ('55', '59', '65')
         and p.confirmada = 'S' and coalesce(p.cancelado, 'N') = 'N'
         and p.data_entrega >= :pdataemis and p.data_entrega < dateadd(1 day to :pdataemis)
       group by 6, 1, 4, 5
       order by 6, 1
        into :codigo, :descricao, :unidade, :trib, :perc_icms, :numserie, :quantidade, :valor
  do
  begin
    if (trib = 0) then staliquota = 'I';
    else if (trib = 1) then staliquota = 'F';
    else if (trib = 3) then staliquota = 'N';
    else if (trib = 4) then staliquota = 'ISS';
    else staliquota = lpad(cast(round(perc_icms * 100, 0) as integer), 4, '0');
    if (trib = 2) then
    begin
      basedecalculo = valor;
      valoricms = round(valor * perc_icms / 100, 2);
    end
    else
    begin
      basedecalculo = 0;
      valoricms = 0;
      perc_icms = 0;
    end
    suspend;
  end
end^

-- Every coupon item of the day (items and coupons not cancelled), by printer, COO and item.
create procedure proc_registro_60i (pdataemis date)
returns (
  cupom integer, item integer, codigo varchar(14), quantidade double precision, valor double precision,
  basedecalculo double precision, staliquota varchar(4), valoricms double precision, numserie varchar(20))
as
declare variable trib integer;
declare variable aliq double precision;
begin
  for select p.coo, i.num_item, coalesce(nullif(trim(i.ean13), ''), cast(i.idproduto as varchar(14))),
             i.quantidade, i.valor_total, coalesce(pr.tributacao, 2), coalesce(i.aliq_icms, pr.aliquota_icms, 0),
             left(trim(coalesce(p.numserieecf, '')), 20)
        from pedido p
        join pedido_itens i on i.idpedido = p.id and coalesce(i.cancelado, 'N') = 'N'
        left join produtos pr on pr.id = i.idproduto
       where p.coo > 0
         and coalesce(trim(p.modelo), '') not in ('55', '59', '65')
         and p.confirmada = 'S' and coalesce(p.cancelado, 'N') = 'N'
         and p.data_entrega >= :pdataemis and p.data_entrega < dateadd(1 day to :pdataemis)
       order by p.numserieecf, p.coo, i.num_item
        into :cupom, :item, :codigo, :quantidade, :valor, :trib, :aliq, :numserie
  do
  begin
    if (trib = 0) then staliquota = 'I';
    else if (trib = 1) then staliquota = 'F';
    else if (trib = 3) then staliquota = 'N';
    else if (trib = 4) then staliquota = 'ISS';
    else staliquota = lpad(cast(round(aliq * 100, 0) as integer), 4, '0');
    if (trib = 2) then
    begin
      basedecalculo = valor;
      valoricms = round(valor * aliq / 100, 2);
    end
    else
    begin
      basedecalculo = 0;
      valoricms = 0;
    end
    suspend;
  end
end^

-- The month-by-month item summary of one printer over the period (MESANO is MMYYYY).
create procedure PROC_REGISTRO_60R (pdatai date, pdataf date, pnumserie varchar(20))
returns (
  mesano varchar(6), codigo varchar(14), quantidade double precision, valor double precision,
  basedecalculo double precision, staliquota varchar(4))
as
declare variable trib integer;
declare variable aliq double precision;
declare variable ano integer;
declare variable mes integer;
begin
  for select extract(year from p.data_entrega), extract(month from p.data_entrega),
             coalesce(nullif(trim(i.ean13), ''), cast(i.idproduto as varchar(14))),
             coalesce(pr.tributacao, 2), coalesce(i.aliq_icms, pr.aliquota_icms, 0),
             sum(i.quantidade), sum(i.valor_total)
        from pedido p
        join pedido_itens i on i.idpedido = p.id and coalesce(i.cancelado, 'N') = 'N'
        left join produtos pr on pr.id = i.idproduto
       where p.coo > 0
         and coalesce(trim(p.modelo), '') not in ('55', '59', '65')
         and p.confirmada = 'S' and coalesce(p.cancelado, 'N') = 'N'
         and trim(p.numserieecf) = trim(:pnumserie)
         and p.data_entrega >= :pdatai and p.data_entrega < dateadd(1 day to :pdataf)
       group by 1, 2, 3, 4, 5
       order by 1, 2, 3
        into :ano, :mes, :codigo, :trib, :aliq, :quantidade, :valor
  do
  begin
    mesano = lpad(mes, 2, '0') || ano;
    if (trib = 0) then staliquota = 'I';
    else if (trib = 1) then staliquota = 'F';
    else if (trib = 3) then staliquota = 'N';
    else if (trib = 4) then staliquota = 'ISS';
    else staliquota = lpad(cast(round(aliq * 100, 0) as integer), 4, '0');
    basedecalculo = iif(trib = 2, valor, 0);
    suspend;
  end
end^

-- The sale notes issued by hand: one row per day, model, series and rate, with the first and
-- last note number.
create procedure proc_registro_61 (pdatai date, pdataf date, pempresa integer)
returns (
  emissao date, modelo varchar(2), serie varchar(3), subserie varchar(2), numordeminicial integer,
  numordemfinal integer, valor double precision, basedecalculo double precision,
  valoricms double precision, isentas double precision, outras double precision,
  aliquota double precision)
as
begin
  for select cast(r.data_emissao as date), coalesce(nullif(trim(r.modelo), ''), '02'),
             coalesce(nullif(trim(r.serie), ''), 'D'), '',
             min(cast(r.num_ordem as integer)), max(cast(r.num_ordem as integer)),
             sum(coalesce(r.total, 0)), sum(coalesce(r.base_icms, 0)), sum(coalesce(r.valor_icms, 0)),
             sum(case when coalesce(r.base_icms, 0) = 0 and right(trim(r.cst), 2) in ('30', '40', '41')
                      then coalesce(r.total, 0) else 0 end),
             sum(case when coalesce(r.base_icms, 0) = 0 and coalesce(right(trim(r.cst), 2), '') not in ('30', '40', '41')
                      then coalesce(r.total, 0) else 0 end),
             coalesce(r.aliq_icms, 0)
        from registro61 r
       where r.idempresa = :pempresa
         and cast(r.data_emissao as date) between :pdatai and :pdataf
       group by 1, 2, 3, 12
       order by 1, 2, 3, 12
        into :emissao, :modelo, :serie, :subserie, :numordeminicial, :numordemfinal, :valor,
             :basedecalculo, :valoricms, :isentas, :outras, :aliquota
  do
    suspend;
end^

set term ; ^
