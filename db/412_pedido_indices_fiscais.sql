-- The period files read a month of invoices, CF-e or hand-written notes among all the month's
-- sales: by kind first, then by date, so that a store of coupons does not scan its coupons for
-- its few invoices (and a store of invoices reads only the month's).
create index pedido_status_data on pedido (status_nfe, data_entrega);
create index pedido_modelo_data on pedido (modelo, data_entrega);
create index pedido_notamanual_data on pedido (notamanual, data_entrega);
