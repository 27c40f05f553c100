-- Purchase invoices and their items (the EFD file's entries), and the daily fuel movement the
-- EFD file's block 1 reports by product, tank and nozzle.

create table compras (
  id integer not null primary key,
  idfornecedor integer,
  idempresa integer not null,
  id_classificacao integer,
  nota varchar(10),
  serie varchar(3),
  data_compra timestamp,
  tipo_frete integer,
  status_nfe char(3),
  chave_nfe varchar(100),
  devolucao char(1) default 'N',
  cancelado char(1) default 'N',
  valor double precision,
  desconto double precision,
  valor_total double precision,
  base_icms double precision,
  valor_icms double precision,
  base_icms_st double precision,
  valor_icms_st double precision,
  valor_ipi double precision,
  valor_pis double precision,
  valor_cofins double precision,
  valor_frete double precision,
  valor_seguro double precision,
  valor_outros double precision
);
create generator compras_id;
create index compras_data on compras (data_compra);

create table compras_itens (
  id integer not null primary key,
  idcompra integer not null,
  idproduto integer not null,
  descricao varchar(90),
  quantidade double precision,
  valor double precision,
  desconto double precision,
  valor_total double precision,
  cancelado char(1) default 'N',
  cst varchar(3),
  cfop varchar(5),
  aliq_icms double precision,
  base_icms double precision,
  valor_icms double precision,
  aliq_icms_st double precision,
  base_icms_st double precision,
  valor_icms_st double precision,
  cst_ipi char(2),
  aliq_ipi double precision,
  base_ipi double precision,
  valor_ipi double precision,
  cst_pis char(2),
  aliq_pis double precision,
  base_pis double precision,
  valor_pis double precision,
  cst_cofins char(2),
  aliq_cofins double precision,
  base_cofins double precision,
  valor_cofins double precision
);
create generator compras_itens_id;
create index compras_itens_compra on compras_itens (idcompra);
create index compras_itens_produto on compras_itens (idproduto);
create index pedido_itens_idproduto on pedido_itens (idproduto);
create index pedido_coo on pedido (coo);
create index pedido_data_pedido on pedido (data_pedido);

set term ^ ;

-- One row per fuel product and day with movement (sales confirmed, purchases not cancelled)
-- between the two dates. The opening stock is the current stock taken back to the start of
-- the day; the physical closing is the book stock less the day's recorded tank losses.
create procedure retorna_mov_combustivel (pdatai date, pdataf date, pempresa integer)
returns (
  id_produto integer, data_emissao date, est_abertura double precision, vol_entrada double precision,
  vol_disponivel double precision, vol_saida double precision, est_escritural double precision,
  val_ajuste_perda double precision, val_ajuste_ganho double precision, fech_fisico double precision)
as
declare variable atual double precision;
declare variable vendido double precision;
declare variable comprado double precision;
begin
  for select d.idproduto, d.dia from (
        select i.idproduto, cast(p.data_entrega as date) dia
          from pedido p join pedido_itens i on i.idpedido = p.id
          join produtos pr on pr.id = i.idproduto
         where p.idempresa = :pempresa and pr.combustivel = 'S' and p.confirmada = 'S'
           and coalesce(p.cancelado, 'N') = 'N' and coalesce(i.cancelado, 'N') = 'N'
           and p.data_entrega >= :pdatai and p.data_entrega < dateadd(1 day to :pdataf)
        union
        select i.idproduto, cast(c.data_compra as date)
          from compras c join compras_itens i on i.idcompra = c.id
          join produtos pr on pr.id = i.idproduto
         where c.idempresa = :pempresa and pr.combustivel = 'S'
           and coalesce(c.cancelado, 'N') = 'N' and coalesce(i.cancelado, 'N') = 'N'
           and c.data_compra >= :pdatai and c.data_compra < dateadd(1 day to :pdataf)) d
       order by 2, 1
        into :id_produto, :data_emissao
  do
  begin
    select coalesce(sum(e.quantidade), 0) from estoque e
     where e.idproduto = :id_produto and e.idempresa = :pempresa into :atual;
    select coalesce(sum(i.quantidade), 0) from pedido p join pedido_itens i on i.idpedido = p.id
     where i.idproduto = :id_produto and p.idempresa = :pempresa and p.confirmada = 'S'
       and coalesce(p.cancelado, 'N') = 'N' and coalesce(i.cancelado, 'N') = 'N'
       and p.data_entrega >= :data_emissao into :vendido;
    select coalesce(sum(i.quantidade), 0) from compras c join compras_itens i on i.idcompra = c.id
     where i.idproduto = :id_produto and c.idempresa = :pempresa
       and coalesce(c.cancelado, 'N') = 'N' and coalesce(i.cancelado, 'N') = 'N'
       and c.data_compra >= :data_emissao into :comprado;
    est_abertura = atual + vendido - comprado;
    select coalesce(sum(i.quantidade), 0) from compras c join compras_itens i on i.idcompra = c.id
     where i.idproduto = :id_produto and c.idempresa = :pempresa
       and coalesce(c.cancelado, 'N') = 'N' and coalesce(i.cancelado, 'N') = 'N'
       and c.data_compra >= :data_emissao and c.data_compra < dateadd(1 day to :data_emissao) into :vol_entrada;
    select coalesce(sum(i.quantidade), 0) from pedido p join pedido_itens i on i.idpedido = p.id
     where i.idproduto = :id_produto and p.idempresa = :pempresa and p.confirmada = 'S'
       and coalesce(p.cancelado, 'N') = 'N' and coalesce(i.cancelado, 'N') = 'N'
       and p.data_entrega >= :data_emissao and p.data_entrega < dateadd(1 day to :data_emissao) into :vol_saida;
    select coalesce(sum(tp.quantidade), 0) from tanque_perdas tp
      join tanques_abastec t on t.tanque_numero = tp.tanque_numero
     where t.id_produto = :id_produto and tp.data = :data_emissao into :val_ajuste_perda;
    vol_disponivel = est_abertura + vol_entrada;
    est_escritural = vol_disponivel - vol_saida;
    val_ajuste_ganho = 0;
    fech_fisico = est_escritural - val_ajuste_perda;
    suspend;
  end
end^

-- The same movement by tank of the product: the sales by the tank the item was drawn from; the
-- opening stock and the receipts (a purchase names no tank) go to the product's first tank, so
-- the tanks add up to the product's row.
create procedure retorna_mov_combustivel_tq (pdata date, pidproduto integer, pempresa integer)
returns (
  num_tanque integer, id_tanque integer, est_abertura double precision, vol_entrada double precision,
  vol_disponivel double precision, vol_saida double precision, est_escritural double precision,
  val_ajuste_perda double precision, val_ajuste_ganho double precision, fech_fisico double precision)
as
declare variable primeiro integer;
declare variable p_abertura double precision;
declare variable p_entrada double precision;
begin
  select min(t.id) from tanques_abastec t where t.id_produto = :pidproduto into :primeiro;
  p_abertura = 0;
  p_entrada = 0;
  select first 1 m.est_abertura, m.vol_entrada from retorna_mov_combustivel(:pdata, :pdata, :pempresa) m
   where m.id_produto = :pidproduto into :p_abertura, :p_entrada;
  for select t.tanque_numero, t.id from tanques_abastec t where t.id_produto = :pidproduto order by t.id
        into :num_tanque, :id_tanque
  do
  begin
    est_abertura = iif(id_tanque = primeiro, coalesce(p_abertura, 0), 0);
    vol_entrada = iif(id_tanque = primeiro, coalesce(p_entrada, 0), 0);
    select coalesce(sum(i.quantidade), 0) from pedido p join pedido_itens i on i.idpedido = p.id
     where i.idproduto = :pidproduto and p.idempresa = :pempresa and p.confirmada = 'S'
       and coalesce(p.cancelado, 'N') = 'N' and coalesce(i.cancelado, 'N') = 'N'
       and p.data_entrega >= :pdata and p.data_entrega < dateadd(1 day to :pdata)
       and (i.id_tanque = :id_tanque or (i.id_tanque is null and :id_tanque = :primeiro)) into :vol_saida;
    select coalesce(sum(tp.quantidade), 0) from tanque_perdas tp
     where tp.tanque_numero = :num_tanque and tp.data = :pdata into :val_ajuste_perda;
    vol_disponivel = est_abertura + vol_entrada;
    est_escritural = vol_disponivel - vol_saida;
    val_ajuste_ganho = 0;
    fech_fisico = est_escritural - val_ajuste_perda;
    suspend;
  end
end^

-- The day's readings of each nozzle of a tank: first and last totaliser of the sales drawn
-- through it (its stored totaliser when it sold nothing) and the litres sold.
create procedure retorna_mov_combustivel_bc (pidtanque integer, pdata date)
returns (
  num_bico integer, nr_interv varchar(20), mot_interv varchar(50), nom_interv varchar(30),
  cnpj_interv varchar(14), cpf_interv varchar(11), val_fecha double precision, val_abert double precision,
  vol_aferi double precision, vol_vendas double precision)
as
declare variable id_bico integer;
declare variable enc double precision;
begin
  for select b.id, cast(b.bico_concentrador as integer), coalesce(b.encerrante, 0)
        from bicos_abastec b where b.id_tanque = :pidtanque order by b.bico_concentrador
        into :id_bico, :num_bico, :enc
  do
  begin
    nr_interv = '';
    mot_interv = '';
    nom_interv = '';
    cnpj_interv = '';
    cpf_interv = '';
    vol_aferi = 0;
    select min(i.ei), max(i.ef), coalesce(sum(i.quantidade), 0)
      from pedido p join pedido_itens i on i.idpedido = p.id
     where i.id_bico = :id_bico and p.confirmada = 'S'
       and coalesce(p.cancelado, 'N') = 'N' and coalesce(i.cancelado, 'N') = 'N'
       and p.data_entrega >= :pdata and p.data_entrega < dateadd(1 day to :pdata)
      into :val_abert, :val_fecha, :vol_vendas;
    val_abert = coalesce(val_abert, enc);
    val_fecha = coalesce(val_fecha, enc);
    suspend;
  end
end^

set term ; ^
