-- Fuel station: tanks, pumps, nozzles and the dispenses read from the pump controller.

create table tanques_abastec (
  id integer not null primary key,
  tanque_numero integer,
  id_produto integer,
  descricao varchar(50),
  capacidade double precision,
  data_estoque timestamp,
  hora_estoque timestamp,
  est_fisico double precision
);
create generator tanques_abastec_id;

create table bombas_abastec (
  id integer not null primary key,
  descricao varchar(50),
  bomba_numero integer,
  serie varchar(30),
  fabricante varchar(60),
  modelo varchar(30),
  tipo_medicao integer
);
create generator bombas_abastec_id;

create table bicos_abastec (
  id integer not null primary key,
  id_tanque integer,
  id_bomba integer,
  bico_concentrador varchar(2) not null,
  preco double precision,
  encerrante double precision,
  num_logico varchar(2),
  ativo char(1)
);
create generator bicos_abastec_id;

create table abastecimentos (
  id integer not null primary key,
  num_bico varchar(2),
  data timestamp,
  hora timestamp,
  encerrante numeric(15,3),
  litros numeric(15,3),
  preco_unit double precision,
  valor_total double precision,
  status_abastec integer,
  coo_cupom integer,
  notafiscal_num varchar(10),
  md5registro varchar(32),
  descricao varchar(50),
  idproduto integer,
  numserieecf varchar(30),
  data_emissao timestamp,
  hora_emissao timestamp,
  data_abast timestamp,
  hora_abastec timestamp,
  remanecente char(1) default 'N' not null,
  automatico char(1) default 'N'
);
create generator abastecimentos_id;
