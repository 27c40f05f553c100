-- Payment forms, card brands, accounts receivable and payable, and the commission bands of a
-- product.

create table forma_pagto (
  id integer not null primary key,
  descricao varchar(50),
  tipo_pagto integer,
  tipo_documento integer,
  gerar_conta char(1),
  movimeno_caixa char(1),
  ativo char(1) not null,
  forma_pagto varchar(200) not null,
  quant_pagtos integer,
  cnpj_operadora varchar(14)
);

create table bandeiras_tef (
  codigo integer not null primary key,
  descricao varchar(30)
);

create table contas (
  id integer not null primary key,
  idcontato integer not null,
  data_lanc timestamp,
  origem integer,
  idpedido integer,
  tipo integer,
  numconta varchar(10),
  serie integer,
  data_venc timestamp,
  data_quit timestamp,
  valor_conta double precision,
  valor_desconto double precision,
  valor_acrescimo double precision,
  valor_quitato double precision,
  status integer,
  contato varchar(50),
  doc_contato varchar(20),
  juros double precision,
  multa double precision,
  idos integer,
  idempresa integer not null,
  idctavinculada integer,
  nosso_numero varchar(30),
  boleto_impresso char(3),
  remessa_enviada char(3),
  parcelas integer
);
create generator contas_id;
create index contas_pedido on contas (idpedido, tipo);

create table tabela_comissao (
  id integer not null primary key,
  faixa_ini double precision,
  faixa_fim double precision,
  comissao double precision,
  idproduto integer not null
);
create generator tabela_comissao_id;
create index tabela_comissao_produto on tabela_comissao (idproduto);
