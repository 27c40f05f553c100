#pragma once

// Data modules created in the start-up order whose contents come with later work: the
// auxiliary tables, the products, the SPED settings and the fuel station.
// They do nothing at creation yet.
class TDmAuxiliar
{
};
class TDmProdutos
{
};
class TDmSPED
{
};
class TDmPosto
{
};
