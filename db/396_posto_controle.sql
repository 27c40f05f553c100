-- Fuel station: dispenses parked while a nozzle's continuity is in doubt, totaliser gaps, the
-- controller settings, seals and the LMC book, and the procedures the poll cycles call.

create table abast_pendente (
  id integer not null primary key,
  num_bico varchar(2),
  data timestamp,
  hora timestamp,
  encerrante double precision,
  litros double precision,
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
create generator abast_pendente_id;

-- Totaliser discontinuities of a nozzle (trava_abast 'S' blocks its dispenses).
create table bico_perdas (
  id integer not null primary key,
  numbico char(2),
  data_movto timestamp,
  hora_movto timestamp,
  volume double precision,
  pendente char(1) default 'S',
  ef double precision,
  trava_abast char(1),
  ea double precision
);
create generator bico_perdas_id;
create index bico_perdas_bico on bico_perdas (numbico);

create table config_posto (
  id integer not null primary key,
  concentrador integer,
  tipo_cbc integer default 0 not null,
  porta_cbc integer default 0 not null,
  ip_cbc varchar(30) default 'localhost',
  porta_ip_cbc integer default 2001 not null,
  cbc_identificador char(1) default 'N',
  spi_serial integer,
  spi_host varchar(15),
  spi_ip integer
);
create generator config_posto_id;

create table bombas_lacres (
  id integer not null primary key,
  id_bomba integer,
  num_lacre varchar(20),
  data_aplic timestamp
);
create generator bombas_lacres_id;

create table livro_lmc (
  num_livro integer not null primary key,
  quant_pag integer not null,
  data_abertura date not null,
  data_fechamento date,
  pag_atual_impressa integer,
  id_responsavel integer,
  id_conferente integer,
  id_gerente integer
);

create table livro_lmc_pag (
  num_livro integer not null,
  num_pagina integer not null,
  data_pagina date not null,
  id_produto integer not null,
  est_fechamento double precision,
  descricao varchar(50),
  primary key (num_livro, num_pagina, id_produto)
);

create index abastecimentos_bico on abastecimentos (num_bico);
create index bico_comunica_aberto on bico_comunica (fim);

set term ^ ;

-- Opens (pcomunica 1) or ends (0) a communication loss. A general loss (no nozzle) opens one
-- row per nozzle that has none open, so each nozzle's return is ended and reported on its own.
-- Ending a loss that is not open does nothing.
create procedure proc_grava_perda_comunica_bc (pcomunica integer, numbico varchar(2), ei double precision)
as
  declare variable vid integer;
  declare variable vbico varchar(2);
  declare variable vproduto integer;
  declare variable vdescricao varchar(50);
  declare variable venc double precision;
begin
  if (pcomunica = 1) then
  begin
    for select b.id, b.bico_concentrador, t.id_produto, p.descricao, b.encerrante
          from bicos_abastec b
          left join tanques_abastec t on t.id = b.id_tanque
          left join produtos p on p.id = t.id_produto
          where (coalesce(:numbico, '') = '' or b.bico_concentrador = :numbico)
            and not exists (select 1 from bico_comunica c where c.id_bico = b.id and c.fim is null)
          into :vid, :vbico, :vproduto, :vdescricao, :venc
    do
      insert into bico_comunica (id, id_bico, comunicacao, inicio, fim, num_bico, combustivel, ei, ef,
                                 data_movimento, impresso, id_produto)
        values (gen_id(bico_comunica_id, 1), :vid, 1, current_time, null, :vbico, :vdescricao,
                coalesce(nullif(:ei, 0), :venc, 0), coalesce(nullif(:ei, 0), :venc, 0), current_date, 0, :vproduto);
  end
  else
    update bico_comunica c set c.fim = current_time, c.comunicacao = 0, c.ef = :ei
      where c.fim is null
        and c.id_bico in (select b.id from bicos_abastec b where b.bico_concentrador = :numbico);
end^

-- "FALSE" while a general communication loss is in force: every nozzle has an open loss.
create procedure proc_comunicacao_geral
returns (liberado varchar(5))
as
  declare variable vbicos integer;
  declare variable vabertos integer;
begin
  select count(*) from bicos_abastec into :vbicos;
  select count(distinct c.id_bico) from bico_comunica c where c.fim is null into :vabertos;
  if (vbicos > 0 and vabertos >= vbicos) then
    liberado = 'FALSE';
  else
    liberado = 'TRUE';
  suspend;
end^

-- Dispenses typed by hand are allowed only during a general communication loss.
create procedure proc_verifica_situacao_abs
returns (liberado varchar(5), retorno varchar(200))
as
  declare variable vgeral varchar(5);
begin
  select liberado from proc_comunicacao_geral into :vgeral;
  if (vgeral = 'FALSE') then
  begin
    liberado = 'TRUE';
    retorno = '';
  end
  else
  begin
    liberado = 'FALSE';
    retorno = 'Abastecimento sem comunicação só é permitido durante perda de comunicação geral com o concentrador!';
  end
  suspend;
end^

set term ; ^
