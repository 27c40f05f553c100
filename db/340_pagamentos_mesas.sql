-- Payments of an order, the company's accountant and the open restaurant tabs.

create table pedido_formapag (
  id integer not null primary key,
  idpedido integer not null,
  id_formapag_cupom integer not null,
  valor double precision,
  troco double precision,
  tipo_documento integer,
  descricao varchar(20),
  confirmado char(1),
  md5registro varchar(32),
  desconto double precision,
  coo integer,
  ccf integer,
  gnf integer,
  numserieecf varchar(30),
  vincular char(1) not null,
  tipo_tef varchar(10),
  nome_rede varchar(20),
  nsu_doc varchar(10),
  parcelas_tef integer,
  cnpj_operadora varchar(14),
  -- the TEF approval's own date and time, which its cancellation must name
  data_hora_tef timestamp
);
create generator pedido_formapag_id;
create index pedido_formapag_pedido on pedido_formapag (idpedido);

create table contador (
  id integer not null primary key,
  contabilidade varchar(50),
  endereco varchar(30),
  end_num varchar(10),
  end_compl varchar(20),
  bairro varchar(20),
  cidade varchar(20),
  uf varchar(2),
  cep varchar(10),
  cod_municipio varchar(7),
  cnpj varchar(20),
  registro varchar(4),
  contador varchar(50),
  fone varchar(12),
  fax varchar(12),
  cpf_contador varchar(20),
  crc_contador varchar(15),
  email varchar(200),
  site varchar(200)
);
create generator contador_id;

create table mesas_abertas (
  id integer not null primary key,
  id_mesa integer not null,
  numero_mesa varchar(20),
  data timestamp,
  hora timestamp,
  valor double precision,
  cer_conferencia integer,
  coo integer,
  status integer not null,
  id_mesa_origem integer
);
create generator mesas_abertas_id;
