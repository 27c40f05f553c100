-- Contacts (customers and suppliers), their additional contact persons, the known addresses
-- and the IBGE state and municipality codes.

create table contato (
  id integer not null primary key,
  nome varchar(50),
  endereco varchar(30),
  num_end varchar(10),
  complemento varchar(20),
  bairro_end varchar(20),
  cidade_end varchar(20),
  uf_end char(2),
  cep_end varchar(10),
  codcidade varchar(7),
  end_entrega varchar(30),
  num_end_entrega varchar(10),
  compl_ent varchar(20),
  bairro_end_entrega varchar(20),
  cid_end_entrega varchar(20),
  uf_end_ent char(2),
  cep_end_entrega varchar(10),
  telefone varchar(12),
  telefax varchar(12),
  celular varchar(12),
  cnpj_cpf varchar(20),
  insc_rg varchar(20),
  local_trab varchar(50),
  end_local_trab varchar(50),
  telefone_trab varchar(12),
  filiacao_pai varchar(50),
  filiacao_mae varchar(50),
  data_cad timestamp,
  data_nasc timestamp,
  limite_cred double precision,
  contato varchar(50),
  tipo_contato varchar(1),
  ativo char(1) not null,
  observacoes blob sub_type text,
  site varchar(200),
  email varchar(200),
  sincronizado char(1)
);
create generator contato_id;

create table contato_adc (
  id integer not null primary key,
  id_contato integer not null,
  nome varchar(50),
  telefone varchar(12),
  ramal varchar(10),
  email1 varchar(200),
  email2 varchar(200),
  site varchar(200)
);
create generator contato_adc_id;

create table endereco (
  id integer not null primary key,
  endereco varchar(30),
  bairro varchar(20),
  cidade varchar(20),
  uf char(2),
  cep varchar(10)
);
create generator endereco_id;
create index endereco_cep on endereco (cep);

create table cod_uf_ibge (
  codigo char(2) not null,
  uf char(2) not null primary key,
  descricao varchar(20),
  data_inicio date
);

create table cod_mun_ibge (
  cod_uf char(2) not null,
  cod_municipio char(5) not null,
  uf varchar(20) not null,
  municipio varchar(50) not null,
  uf_sigla char(2),
  primary key (cod_uf, cod_municipio)
);
