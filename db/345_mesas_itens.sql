-- Items consumed on an open restaurant tab (mesas_abertas). Written by the table-service side;
-- the counter reads them to print the conference and to close the tab into an order.

create table mesas_itens (
  id integer not null primary key,
  id_mesa integer not null,
  id_produto integer not null,
  descricao varchar(50),
  quant double precision,
  preco_unit double precision,
  preco_total double precision,
  cancelado char(1),
  id_mesa_origem integer,
  numero_mesa_orig varchar(20)
);
create generator mesas_itens_id;
create index mesas_itens_mesa on mesas_itens (id_mesa);
