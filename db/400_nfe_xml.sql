-- The documents of the issued sales, one row per key: the NFC-e XML ("NFe" + 44 digits) or,
-- for a CF-e, the device's whole answer line under the bare 44-digit key; with the operator
-- who recorded it.

create table nfe_xml (
  chave_nfe varchar(100) not null primary key,
  usuario varchar(50),
  arquivo_xml blob sub_type text
);

-- Inserts the row of the key or replaces its operator and text.
set term ^ ;
create procedure nfe_xml_iu (chave varchar(100), usuario varchar(50), arquivo blob sub_type text)
as
begin
  update or insert into nfe_xml (chave_nfe, usuario, arquivo_xml)
  values (:chave, :usuario, :arquivo)
  matching (chave_nfe);
end^
set term ; ^
