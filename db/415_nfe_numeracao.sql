-- The last document number of each company, model (65 NFC-e, 55 NF-e) and environment
-- (1 production, 2 homologation), and the procedure that takes the next one.

create table nfe_numeracao (
  idempresa integer not null,
  modelo varchar(2) not null,
  ambiente integer not null,
  ultimo integer not null,
  primary key (idempresa, modelo, ambiente)
);

-- The numbers voided at the authority (inutilização homologated, 102): never issued.
create table nfe_inutilizacao (
  idempresa integer not null,
  modelo varchar(2) not null,
  ambiente integer not null,
  serie integer not null,
  numero integer not null,
  protocolo varchar(20),
  data_hora timestamp default current_timestamp,
  primary key (idempresa, modelo, ambiente, serie, numero)
);

-- The next number of the company, model and environment (series 1), voided ones skipped, taken:
-- the row is raised in the caller's transaction (two registers taking numbers at once wait on the row, never share
-- one), or created at 1 for the first document.
set term ^ ;
create procedure retorna_numero_nfe (pidempresa integer, pmodelo varchar(2), pambiente integer)
returns (numero_doc integer)
as
begin
  numero_doc = null;
  update nfe_numeracao n set n.ultimo = n.ultimo + 1
    where n.idempresa = :pidempresa and n.modelo = :pmodelo and n.ambiente = :pambiente
    returning n.ultimo into :numero_doc;
  if (numero_doc is null) then
  begin
    numero_doc = 1;
    insert into nfe_numeracao (idempresa, modelo, ambiente, ultimo)
      values (:pidempresa, :pmodelo, :pambiente, 1);
  end
  if (exists (select 1 from nfe_inutilizacao i where i.idempresa = :pidempresa and i.modelo = :pmodelo
              and i.ambiente = :pambiente and i.serie = 1 and i.numero = :numero_doc)) then
  begin
    while (exists (select 1 from nfe_inutilizacao i where i.idempresa = :pidempresa and i.modelo = :pmodelo
                   and i.ambiente = :pambiente and i.serie = 1 and i.numero = :numero_doc)) do
      numero_doc = numero_doc + 1;
    update nfe_numeracao n set n.ultimo = :numero_doc
      where n.idempresa = :pidempresa and n.modelo = :pmodelo and n.ambiente = :pambiente;
  end
  suspend;
end^
set term ; ^
