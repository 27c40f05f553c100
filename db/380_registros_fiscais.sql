-- Sale notes issued by hand (Sintegra record 61), the daily payment totals of the fiscal
-- registry (record A2), and the procedures the Sintegra records are read from.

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

-- The Sintegra records of a period. Their parameters and output columns are what the file's
-- writer reads; the bodies over the orders and fiscal records are not written yet, so every
-- procedure returns no row.
set term ^ ;

create procedure proc_registro_50 (pdatai date, pdataf date, pempresa integer)
returns (
  cpfcnpj varchar(14), inscricao varchar(14), datadocumento date, uf varchar(2), modelo varchar(2),
  serie varchar(3), numero varchar(6), cfop varchar(4), emissordocumento varchar(1),
  valorcontabil double precision, basedecalculo double precision, icms double precision,
  isentas double precision, outras double precision, aliquota double precision,
  situacao varchar(1))
as
begin
  if (1 = 0) then suspend;
end^

create procedure proc_registro_54 (pdatai date, pdataf date, pempresa integer)
returns (
  cpfcnpj varchar(14), modelo varchar(2), serie varchar(3), numero varchar(6), cfop varchar(4),
  cst varchar(3), numeroitem integer, codigo varchar(14), descricao varchar(90), unidade varchar(6),
  quantidade double precision, valor double precision, valordesconto double precision,
  basedecalculo double precision, basest double precision, valoripi double precision,
  aliquota double precision)
as
begin
  if (1 = 0) then suspend;
end^

create procedure proc_registro_60M (pdatai date, pdataf date, pempresa integer)
returns (
  emissao date, numserie varchar(20), numordem integer, modelodoc varchar(2),
  cooinicial integer, coofinal integer, crz integer, cro integer, vendabruta double precision,
  valorgt double precision, cd_registro60m integer)
as
begin
  if (1 = 0) then suspend;
end^

create procedure proc_registro_60A (pcdreg60m integer)
returns (staliquota varchar(4), valor double precision)
as
begin
  if (1 = 0) then suspend;
end^

create procedure proc_registro_60d (pdataemis date)
returns (
  codigo varchar(14), descricao varchar(90), unidade varchar(6), quantidade double precision,
  valor double precision, basedecalculo double precision, staliquota varchar(4),
  valoricms double precision, perc_icms double precision)
as
begin
  if (1 = 0) then suspend;
end^

create procedure proc_registro_60i (pdataemis date)
returns (
  cupom integer, item integer, codigo varchar(14), quantidade double precision, valor double precision,
  basedecalculo double precision, staliquota varchar(4), valoricms double precision)
as
begin
  if (1 = 0) then suspend;
end^

create procedure PROC_REGISTRO_60R (pdatai date, pdataf date, pnumserie varchar(20))
returns (
  mesano varchar(6), codigo varchar(14), quantidade double precision, valor double precision,
  basedecalculo double precision, staliquota varchar(4))
as
begin
  if (1 = 0) then suspend;
end^

create procedure proc_registro_61 (pdatai date, pdataf date, pempresa integer)
returns (
  emissao date, modelo varchar(2), serie varchar(3), subserie varchar(2), numordeminicial integer,
  numordemfinal integer, valor double precision, basedecalculo double precision,
  valoricms double precision, isentas double precision, outras double precision,
  aliquota double precision)
as
begin
  if (1 = 0) then suspend;
end^

set term ; ^
