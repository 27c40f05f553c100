-- Products with their groups, tax code tables, per-state tax rows and colours, and the stock
-- movement log. Columns in dataset order: the row stamp hashes the fields in this order.
-- The required columns of PRODUTOS carry defaults so that rows written by other programs
-- sharing the database (which may leave them out) stay valid.

create table produtos (
  id integer not null,
  descricao varchar(90) default '' not null,
  referencia varchar(20),
  ean13 varchar(14),
  dun14 varchar(14),
  grupo integer,
  subgrupo integer,
  unidade varchar(3),
  quant_caixa double precision,
  aliquota_icms double precision,
  aliquota_ipi double precision,
  estoque double precision,
  preco_compra double precision,
  preco_venda double precision,
  tipoprod integer,
  perc_desc double precision,
  perc_com double precision,
  ativo char(1) default 'T' not null,
  tipo_produto integer,
  margem_lucro double precision,
  controlar_estoque char(1),
  tributacao integer,
  fracionado char(1),
  codigo_ncm varchar(8) default '' not null,
  reducao_base double precision,
  edita_desc_ped char(1) default 'N' not null,
  md5registro varchar(32),
  garantia char(1),
  garantia_meses integer,
  data_estoque timestamp,
  hora_estoque timestamp,
  combustivel char(1),
  ippt char(1),
  iat char(1),
  mva double precision,
  aliquota_pis double precision,
  aliquota_cofins double precision,
  sincronizado char(1),
  excecao_ncm integer,
  indicea varchar(4),
  cst_interno varchar(3),
  cfop_interno varchar(4),
  bens_consumo char(1) default 'N' not null,
  prod_componente char(1) default 'N' not null,
  idprodprincipal integer,
  prod_finalidade varchar(250),
  vidautil_meses integer,
  cod_cest varchar(7),
  pesavel char(1),
  cst_pis char(2),
  cst_cofins char(2),
  dt_ini_promo date,
  dt_fim_promo date,
  preco_promocao double precision,
  id_cor integer,
  id_tamanho integer,
  path_imagem varchar(512),
  csosn_interno char(3),
  frete double precision,
  custo_oper double precision,
  outras_desp double precision,
  aliq_ssimples double precision,
  constraint pk_produtos primary key (id)
);
create generator produtos_id;
create index produtos_ean13 on produtos (ean13);
create index produtos_descricao on produtos (descricao);

create table grupo (
  id integer not null primary key,
  descricao varchar(20),
  ativo char(1) not null,
  ativo_venda char(1) not null
);
create generator grupo_id;

create table subgrupo (
  id integer not null primary key,
  idgrupo integer not null,
  descricao varchar(20),
  ativo char(1) not null,
  tipo integer
);
create generator subgrupo_id;
create index subgrupo_grupo on subgrupo (idgrupo);

-- Filled by the tax-burden table import; key code + exception.
create table ncm (
  codigo varchar(10) not null,
  excecao integer not null,
  tabela integer,
  aliq_nacional double precision,
  aliq_importacao double precision,
  descricao varchar(2048),
  aliq_estadual double precision,
  aliq_municipal double precision,
  constraint pk_ncm primary key (codigo, excecao)
);

create table tab_cest (
  cest varchar(7) not null,
  ncm varchar(8) not null,
  descricao varchar(200),
  constraint pk_tab_cest primary key (cest, ncm)
);
create index tab_cest_ncm on tab_cest (ncm);

create table cst_pis_cofins (
  cod_cst_pis_cofins char(2) not null primary key,
  descricao varchar(150) not null
);

-- The product's tax data per state, for NF-e and NFC-e.
create table produto_aliquota (
  id integer not null primary key,
  idproduto integer not null,
  uf char(2),
  cst varchar(3),
  cfop varchar(4),
  aliquota double precision,
  reducao_base double precision,
  csosn char(3)
);
create generator produto_aliquota_id;
create index produto_aliquota_produto on produto_aliquota (idproduto);

create table produto_cores (
  id integer not null primary key,
  nome varchar(30)
);
create generator produto_cores_id;

-- One row per stock movement: positive an entry, negative an exit.
create table movimento_est (
  id integer not null primary key,
  idproduto integer not null,
  quantidade double precision,
  data timestamp,
  hora timestamp,
  idempresa integer not null
);
create generator movimento_est_id;
create index movimento_est_produto on movimento_est (idproduto);

-- A colour and size variant of a product: a copy under a new key with the colour and size
-- given, no bar code and no stock of its own, plus the product's per-state tax rows. The new
-- row has no valid stamp: the caller opens it and saves it through the products dataset, which
-- fills its code and stamp. O_ID is 0 when product PID does not exist.
set term ^ ;
create procedure proc_clonar_produto (pid integer, pidcor integer, pidtamanho integer)
returns (o_id integer)
as
begin
  o_id = 0;
  if (exists (select 1 from produtos p where p.id = :pid)) then
  begin
    o_id = gen_id(produtos_id, 1);
    insert into produtos (
      id, descricao, referencia, ean13, dun14, grupo, subgrupo, unidade, quant_caixa,
      aliquota_icms, aliquota_ipi, estoque, preco_compra, preco_venda, tipoprod, perc_desc,
      perc_com, ativo, tipo_produto, margem_lucro, controlar_estoque, tributacao, fracionado,
      codigo_ncm, reducao_base, edita_desc_ped, md5registro, garantia, garantia_meses,
      data_estoque, hora_estoque, combustivel, ippt, iat, mva, aliquota_pis, aliquota_cofins,
      sincronizado, excecao_ncm, indicea, cst_interno, cfop_interno, bens_consumo,
      prod_componente, idprodprincipal, prod_finalidade, vidautil_meses, cod_cest, pesavel,
      cst_pis, cst_cofins, dt_ini_promo, dt_fim_promo, preco_promocao, id_cor, id_tamanho,
      path_imagem, csosn_interno, frete, custo_oper, outras_desp, aliq_ssimples)
    select
      :o_id, p.descricao, p.referencia, null, p.dun14, p.grupo, p.subgrupo, p.unidade, p.quant_caixa,
      p.aliquota_icms, p.aliquota_ipi, 0, p.preco_compra, p.preco_venda, p.tipoprod, p.perc_desc,
      p.perc_com, p.ativo, p.tipo_produto, p.margem_lucro, p.controlar_estoque, p.tributacao, p.fracionado,
      p.codigo_ncm, p.reducao_base, p.edita_desc_ped, null, p.garantia, p.garantia_meses,
      null, null, p.combustivel, p.ippt, p.iat, p.mva, p.aliquota_pis, p.aliquota_cofins,
      'N', p.excecao_ncm, p.indicea, p.cst_interno, p.cfop_interno, p.bens_consumo,
      p.prod_componente, p.idprodprincipal, p.prod_finalidade, p.vidautil_meses, p.cod_cest, p.pesavel,
      p.cst_pis, p.cst_cofins, p.dt_ini_promo, p.dt_fim_promo, p.preco_promocao, :pidcor, :pidtamanho,
      p.path_imagem, p.csosn_interno, p.frete, p.custo_oper, p.outras_desp, p.aliq_ssimples
    from produtos p where p.id = :pid;

    insert into produto_aliquota (id, idproduto, uf, cst, cfop, aliquota, reducao_base, csosn)
    select gen_id(produto_aliquota_id, 1), :o_id, a.uf, a.cst, a.cfop, a.aliquota, a.reducao_base, a.csosn
    from produto_aliquota a where a.idproduto = :pid;
  end
  suspend;
end^
set term ; ^
