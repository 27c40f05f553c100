-- The cash of a register (one row per opening) and its movements.

create table caixa (
  id integer not null primary key,
  data_abertura timestamp,
  hora_abertura timestamp,
  valor_abertura double precision,
  idfunc integer not null,
  data_fechamento timestamp,
  hora_fechamento timestamp,
  valor_fechamento double precision,
  fechado char(1),
  idempresa integer not null,
  caixa varchar(3),
  numseriefab varchar(20),
  idoperador integer not null,
  valor_dinheiro double precision,
  valor_cartao double precision,
  valor_cheque double precision,
  valor_outros double precision
);
create generator caixa_id;
create index caixa_abertura on caixa (data_abertura, caixa);
-- One open cash per register: a second opening fails at the database even when two counters
-- check "is a cash open?" at the same moment (per company; closed rows index as null, which repeats).
create unique index caixa_um_aberto on caixa
  computed by (case when fechado = 'N' then idempresa || '/' || caixa end);

create table caixa_mov (
  id integer not null primary key,
  id_caixa integer not null,
  data_mov timestamp,
  historico varchar(50),
  origem varchar(20),
  dc char(1),
  valor double precision,
  idfunc integer not null,
  idpedido integer
);
create generator caixa_mov_id;
create index caixa_mov_caixa on caixa_mov (id_caixa);
create index caixa_mov_data on caixa_mov (data_mov);
