-- The last document number of each company, model (65 NFC-e, 55 NF-e) and environment
-- (1 production, 2 homologation), and the procedure that takes the next one.

create table nfe_numeracao (
  idempresa integer not null,
  modelo varchar(2) not null,
  ambiente integer not null,
  ultimo integer not null,
  primary key (idempresa, modelo, ambiente)
);

-- The next number of the company, model and environment, taken: the row is raised by one in
-- the caller's transaction (two registers taking numbers at once wait on the row, never share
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
  suspend;
end^
set term ; ^
