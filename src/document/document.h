// The document model: layers, folders, tile grids and the operations on them, free of UI
// and GPU. Callers include this header; the units live in the headers it includes.
#pragma once

#include "document/blend_mode.h"
#include "document/budgeted_sort.h"
#include "document/change_tracking.h"
#include "document/document_title.h"
#include "document/layer_props.h"
#include "document/layer_tree.h"
#include "document/layers.h"
#include "document/tile_copy.h"
#include "document/tile_grid.h"
#include "document/view_transform.h"
