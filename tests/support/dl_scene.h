// A display-list scene: stage models placed by hand (map pieces, objects, destructible objects,
// characters, mech bodies with part models, items) with chosen kinds, flags, view masks, passes
// and bodies, in the globals the display-list frame reads, with one to four views; and a
// display-list walker that knows the scene's packets by name.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "src/gfx/model.h"
#include "tests/support/dl_walker.h"

namespace dlscene {

struct ObjSpec {
  uint8_t hidden = 0;
  uint8_t second_pass = 0;
  uint8_t draw_mask = 0;
  uint16_t packets = 1;  // 0: nothing to draw
};

struct ModelDesc {
  uint8_t kind = MODEL_KIND_MAP;
  uint16_t model_no = 1;
  uint16_t disp = 0;
  uint32_t pflags = 0;
  uint8_t view_mask = 0xFF;
  float pos[3] = {0, 0, 100};
  float radius = 10;       // of the body (light record), and the model's own radius and height
  float height = 0;
  bool body = true;        // a light record of its own
  bool low = false;        // a low-detail object table beside the full one
  std::vector<ObjSpec> objs = {ObjSpec{}};
  uint16_t owner = 0;
  int light_count = 0;
  uint8_t light_slot[4] = {0, 0, 0, 0};
  uint8_t blend = 0;       // placement blend-pattern byte
  float depth_bias = 0;
  uint16_t attach = 0;     // attached map piece
  float lod = 0;           // light record's level-of-detail distance
  uint8_t draw_param[2] = {104, 64};
};

class Scene {
 public:
  // Every module the frame reads back to its start; memory region 1 laid out for the menus.
  Scene();
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // A stage model by kind (Map, Obj, Dobj or Chr, in the order added); its handle for model().
  int add(const ModelDesc& desc);
  // The model of a handle once build() laid the arrays out.
  StModel* model(int handle) const { return models_[size_t(handle)].model; }
  StModel* mech(int slot, const ModelDesc& body);   // MyRK[slot], owner = slot
  StModel* part(StModel* slotArray, int slot, const ModelDesc& desc);  // e.g. MyRCV
  StModel* item(int i, const ModelDesc& desc);
  // n views; view v has a camera when cams bit v is set. Camera v for view v.
  void views(int n, uint32_t cams = 0xF);
  // Lays out the model arrays and the stage array, MkDL_Create(A, B, bytes) and MkDL_Init.
  int build(int bytes = 0x100000);
  // A 256 KB mech texture buffer for the slot (g_prktex).
  uint8_t* mech_texture(int slot);

  // The object table entry of object i of a model (and its packet).
  const OmdEntrySt& entry(const StModel* m, int i) const;
  // A walker knowing the microprograms ("OnlyAmg", "AmbPliFogRef", "2f", "ReplacedOpc", "Magic",
  // "EnvBall", "Shadow"), the stage tags ("BLTtagBG", "BLTtagMap", "BLTtagSFX"), the viewport
  // matrix packets ("vp0".."vp3") and every object packet ("NAME/i" with NAME "map3", "obj0",
  // "chr1", "rk0", "RCV0", "itm2" ...; low-detail tables "NAME/low/i"; mech texture packets
  // "rktex0/v0".."rktex0/v8" and "rktex0/extra"; the right and left weapon packets are v1 and v2).
  dlw::Walker walker() const;

  // The world-to-view matrix used by every view (identity: view space is world space).
  static void identity_cameras();

 private:
  struct Pending {
    ModelDesc desc;
    StModel* model;
    std::string name;
  };
  std::vector<Pending> models_;
  std::vector<std::pair<uint32_t, std::string>> labels_;
  StModel* arrays_[4] = {};
  int counts_[4] = {};
  std::vector<ModelDesc> descs_[4];
  void fill(StModel* m, const ModelDesc& s, const std::string& name);
};

}  // namespace dlscene
