-- Sale notes issued by hand (Sintegra record 61) and the daily payment totals of the fiscal
-- registry (record A2). The Sintegra procedures come after the orders and reductions they read.

create table registro61 (
  id integer not null primary key,
  data_emissao timestamp,
  num_ordem varchar(10),
  serie varchar(2),
  idproduto integer,
  descricao varchar(50),
  marca varchar(30),
  tipo varchar(30),
  modelo varchar(2),
  especie varchar(30),
  quantidade double precision,
  valor double precision,
  total double precision,
  caixa varchar(3),
  idempresa integer not null,
  id_cliente integer,
  cst varchar(3),
  cfop varchar(4),
  base_icms double precision,
  aliq_icms double precision,
  valor_icms double precision,
  valor_pis double precision,
  valor_cofins double precision,
  id_bico_perda integer
);
create generator registro61_id;
create index registro61_emissao on registro61 (data_emissao, idempresa);

create table paf_registro_a2 (
  id integer not null primary key,
  data_movimento date,
  descricao varchar(50),
  cod_tipo integer,
  valor numeric(18,2),
  md5registro varchar(32)
);
create generator paf_registro_a2_id;
create index paf_registro_a2_data on paf_registro_a2 (data_movimento);
