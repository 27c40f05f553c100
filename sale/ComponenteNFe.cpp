// The device data module's NF-e component, for the code that uses the NF-e model (which cannot
// be compiled together with the device module's CF-e model).
#include "paf/DmVuRi.h"
#include "sale/DmNorvikNFCe.h"

TVURiNFe &ComponenteNFe(TDmVuRi &vuri)
{
    return vuri.VURiNFe1;
}
