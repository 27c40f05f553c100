#pragma once

// Data modules created in the start-up order whose contents come with later work: the SPED
// settings and the fuel station. They do nothing at creation yet.
class TDmSPED
{
};
class TDmPosto
{
};
