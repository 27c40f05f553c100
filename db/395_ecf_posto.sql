-- The fiscal printer's Z reductions (Sintegra record 60M) and the fuel-station records that the
-- printer's management reports and the fuel look-ups read.

create table registro60m (
  id integer not null primary key,
  data_emissao timestamp,
  hora_emissao timestamp,
  data_movimento timestamp,
  seriaecf varchar(30),
  contador_reinicio integer,
  contador_reducao integer,
  coo_inicial integer,
  coo_final integer,
  venda_bruta double precision,
  grande_total double precision,
  caixa varchar(4),
  idempresa integer,
  md5registro varchar(32),
  sincronizado char(1),
  automatica char(1)
);
create generator registro60m_id;
create index registro60m_serie on registro60m (seriaecf);

-- Stock shortfalls found at dispense time.
create table tanque_perdas (
  id integer not null primary key,
  data date,
  tanque_numero integer,
  quantidade double precision,
  impresso integer default 0,
  num_bico char(2),
  id_produto integer,
  descricao varchar(50),
  resolvido char(1) default 'N'
);
create generator tanque_perdas_id;

-- Losses of communication with a nozzle (impresso: 1 loss reported, 2 return reported).
create table bico_comunica (
  id integer not null primary key,
  id_bico integer not null,
  comunicacao integer not null,
  inicio time,
  fim time,
  num_bico varchar(2),
  combustivel varchar(50),
  ei double precision,
  ef double precision,
  data_movimento date not null,
  impresso integer default 0,
  id_produto integer
);
create generator bico_comunica_id;

-- Interventions on a pump (read only here).
create table placas_abastec (
  id integer not null primary key,
  id_tanque integer not null,
  id_bomba integer not null,
  id_bico integer not null,
  data timestamp,
  hora timestamp,
  motivo varchar(50),
  motivo1 varchar(50),
  motivo2 varchar(50),
  prestadora varchar(50),
  cnpj varchar(20),
  cpf varchar(20),
  num_lacre_out varchar(20),
  num_lacre_in varchar(20),
  encerrante_out double precision,
  encerrante_in double precision,
  vespeb double precision,
  justificativa varchar(100),
  justificativa1 varchar(100),
  justificativa2 varchar(100),
  medidas varchar(100),
  medidas1 varchar(100),
  medidas2 varchar(100)
);
create generator placas_abastec_id;

set term ^ ;

-- The nozzle's last closing totaliser: the reading of its latest dispense, or the one kept on
-- the nozzle when it has dispensed nothing yet; 0 for an unknown nozzle.
create procedure proc_retorna_enc_final_real (pbico varchar(2))
returns (enc_final double precision)
as
begin
  enc_final = null;
  select first 1 a.encerrante from abastecimentos a
    where a.num_bico = :pbico
    order by a.id desc
    into :enc_final;
  if (enc_final is null) then
    select first 1 b.encerrante from bicos_abastec b
      where b.bico_concentrador = :pbico
      into :enc_final;
  if (enc_final is null) then
    enc_final = 0;
  suspend;
end^

set term ; ^
