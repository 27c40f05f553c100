-- Printer settings kept per installation, technical data of the installation and the
-- fiscal printer's document control.

create table config_pdv (
  id integer not null primary key,
  porta varchar(20),
  modelo integer,
  baudrate integer,
  databits integer,
  parity integer,
  stopbits integer,
  handshaking integer,
  hardflow integer,
  softflow integer
);
create generator config_pdv_id;

create table dados_tecnicos (
  id integer not null primary key,
  empresa varchar(100),
  nr_laudo_tecnico varchar(20),
  cnpj varchar(14),
  inscest varchar(14),
  inscmun varchar(14),
  denominacao varchar(100),
  pafecf varchar(100),
  versao varchar(20),
  md5 varchar(32),
  versao_erpafecf varchar(20),
  contato varchar(50),
  endereco varchar(100),
  telefone varchar(20),
  md5registro varchar(32),
  numserfab varchar(30),
  data_estoque timestamp,
  hora_estoque timestamp,
  cidade varchar(50),
  uf varchar(2),
  cep varchar(10),
  email varchar(200),
  swh_assinatura varchar(400)
);
create generator dados_tecnicos_id;

create table controledocecf (
  id integer not null primary key,
  coo integer,
  gnf integer,
  grg integer,
  cdc integer,
  sigla varchar(2),
  data timestamp,
  hora timestamp,
  caixa varchar(4),
  idempresa integer,
  md5registro varchar(32)
);
create generator controledocecf_id;
