/*
 * Holds the one process-wide record, built on first call with null entries.
 */
#include "render/device/RenderServices.h"

RenderServices& GetRenderServices()
{
    static RenderServices services;
    return services;
}
