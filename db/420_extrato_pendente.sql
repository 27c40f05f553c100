-- Receipts owed: a sale recorded whose receipt (the CF-e receipt, the order receipt) has not
-- been printed yet. The recording writes the row in its own transaction; the print deletes it.
-- What is left after a crash is printed at the next start and told to the operator.

create table extrato_pendente (
  idpedido integer not null primary key,
  caixa varchar(3),
  idempresa integer not null,
  modelo varchar(2),
  numero varchar(10),
  data_registro timestamp
);
