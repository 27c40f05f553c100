-- The moment the print of an owed receipt began, committed before the paper: a row found with
-- it may be on paper already and is printed again only saying so; a row without it never was.
alter table extrato_pendente add impressao timestamp;
