// SE_Sequence_Input_Module: builds sound-effect messages and appends them to the output stream
// buffers a sound-effect stream table names. The front end checks its stream tables with Init.
#pragma once
#include <cstdint>

#include "runtime/iop/iopk.h"

namespace sein {

int ModuleStart(const iopk::ModuleArgs* args);
uint32_t Base();
int Init(uint32_t table);
int ATick();
int Load();

// Every builder: stream table s, output index o, id first; 0 when appended, -1 otherwise.
int emit(uint32_t s, uint32_t o, uint32_t id, const uint8_t* body, uint32_t n);
int NoteOn(uint32_t s, uint32_t o, uint32_t id, uint32_t b, uint32_t p, uint32_t k, uint32_t velocity, uint32_t pan);
int PitchOn(uint32_t s, uint32_t o, uint32_t id, uint32_t b, uint32_t p, uint32_t k, uint32_t velocity, uint32_t pan,
            uint32_t pitch);
int NoteOn90(uint32_t s, uint32_t o, uint32_t id, uint32_t b, uint32_t p, uint32_t k, uint32_t velocity, uint32_t pan);
int PitchOn90(uint32_t s, uint32_t o, uint32_t id, uint32_t b, uint32_t p, uint32_t k, uint32_t velocity, uint32_t pan,
              uint32_t pitch);
int PutMsg(uint32_t s, uint32_t o, uint32_t id, uint32_t w1, uint32_t w2);
int AllNoteOff(uint32_t s, uint32_t o, uint32_t id);
int AllNoteOffMask(uint32_t s, uint32_t o, uint32_t id, uint32_t pattern, uint32_t mask);
int TimeVolume(uint32_t s, uint32_t o, uint32_t id, uint32_t b, uint32_t p, uint32_t k, uint32_t time, uint32_t level);
int TimePanpot(uint32_t s, uint32_t o, uint32_t id, uint32_t b, uint32_t p, uint32_t k, uint32_t time, uint32_t value,
               uint32_t command);
int TimePitch(uint32_t s, uint32_t o, uint32_t id, uint32_t b, uint32_t p, uint32_t k, uint32_t time, uint32_t amount,
              uint32_t command);
int PitchLFO(uint32_t s, uint32_t o, uint32_t id, uint32_t b, uint32_t p, uint32_t k, uint32_t value, uint32_t command);
int AmpLFO(uint32_t s, uint32_t o, uint32_t id, uint32_t b, uint32_t p, uint32_t k, uint32_t value, uint32_t command);
int PutSeMsg(uint32_t s, uint32_t o, uint32_t id, uint32_t address, uint32_t n);

}  // namespace sein
