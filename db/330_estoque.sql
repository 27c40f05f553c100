-- Stock per company and product, the components, suppliers and sizes of products, and the
-- monthly stock closings.

create table estoque (
  id integer not null primary key,
  idempresa integer not null,
  idproduto integer not null,
  quantidade double precision,
  md5registro varchar(32),
  estoque_dia double precision default 0 not null,
  data_estoque timestamp,
  hora_estoque timestamp
);
create generator estoque_id;
-- One stock row per product and company: two counters creating it at once keep one.
create unique index estoque_produto on estoque (idproduto, idempresa);

create table produto_composto (
  id integer not null,
  id_produto integer not null,
  quantidade double precision,
  descricao varchar(50),
  unidade varchar(3),
  valor double precision,
  primary key (id, id_produto)
);

create table produto_fornecedor (
  id integer not null primary key,
  idproduto integer not null,
  idfornecedor integer not null,
  nome_fornecedor varchar(50),
  valor_compra double precision,
  data_ultcompra timestamp
);
create generator produto_fornecedor_id;

create table produto_tamanho (
  id integer not null primary key,
  numero integer,
  metragem double precision
);
create generator produto_tamanho_id;
-- Size numbers (never max()+1: two counters would take the same one).
create generator produto_tamanho_numero;

create table fechamento_est (
  id integer not null primary key,
  mes varchar(2),
  ano varchar(4),
  id_produto integer not null,
  quantidade double precision,
  idempresa integer not null
);
create generator fechamento_est_id;
