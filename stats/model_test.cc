/*
 * Unit tests for TModel, driven only through its public operations: parameter count and sample
 * columns, chains that share one combined parameter vector by offsets, names, prefixes, instance
 * numbers and descriptions, copies, links of sample columns to other data columns, streaming round
 * trips, and the Simulate loop with its retries, progress reports and cancel. The helpers Named
 * and Names build small models and read their names back. FlakyModel overrides Fit and the
 * simulation hooks so that it can count calls and make chosen fits fail. Each simulation test that
 * draws random values seeds the global generator first, so its draws repeat from run to run.
 */
#include "stats/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "stats/random.h"
#include "stream/message_test_support.h"

namespace qf {
namespace {

using test::MessageOf;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Runs `write` against a writer on a string stream and returns the bytes; the inner block ends the
// writer's lifetime before the string is taken.
std::string Written(const std::function<void(TWriter&)>& write) {
  std::ostringstream out;
  {
    TWriter w(out);
    write(w);
  }
  return out.str();
}

// A model with n parameters named "a0", "a1", ... and values start, start + 1, ...
std::unique_ptr<TModel> Named(int n, const std::string& stem, double start = 0.0) {
  auto m = std::make_unique<TModel>();
  // The count comes first because the names and values set below index the parameters it creates.
  m->SetParamCount(n);
  for (int i = 0; i < n; ++i) {
    m->SetParamName(i, stem + std::to_string(i));
    m->SetValue(i, start + i);
  }
  return m;
}

// Collects the names in parameter order, for comparison with TStringList literals.
TStringList Names(const TModel& m) {
  TStringList list;
  m.ListParamNames(list);
  return list;
}

// --- Creation and parameter count -----------------------------------------------------------

TEST(ModelParams, ANewModelIsEmptyActiveAndChanged) {
  TModel m;
  EXPECT_EQ(m.ParamCount(), 0);
  EXPECT_EQ(m.GetSampleCount(), 0);
  EXPECT_TRUE(m.GetActive());
  EXPECT_TRUE(m.IsChanged());
  EXPECT_EQ(m.GetSeparator(), "=");
  EXPECT_EQ(m.GetFirstIndex(), -1);
  EXPECT_EQ(m.Fit(), 0.0);
  EXPECT_EQ(m.Predict(2.0), 0.0);
}

TEST(ModelParams, ParamCountMakesOneFrequencyColumnPerParameter) {
  TModel m;
  // Samples are set before any parameter exists; the columns made by SetParamCount still get
  // GetSampleCount() = 3 elements.
  m.SetSampleCount(3);
  m.SetParamCount(2);
  EXPECT_EQ(m.GetFirstIndex(), 0);
  ASSERT_EQ(m.Values().size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(m.GetParamName(i), "");
    EXPECT_EQ(m.GetParamData(i).GetLength(), 3);
    EXPECT_EQ(m.GetParamData(i).GetVectorType(), vtFrequency);
    EXPECT_EQ(m.GetParamData(i).GetIdentity(), i);
    EXPECT_EQ(m.GetValue(i), 0.0);
  }
  // Shrinking to zero drops every column; growing back makes fresh ones of the current sample
  // length.
  m.SetParamCount(0);
  EXPECT_TRUE(m.Values().empty());
  EXPECT_THROW(m.GetParamData(0), EModel);
  m.SetParamCount(2);
  EXPECT_EQ(m.GetParamData(1).GetLength(), 3);
  // Index 2 is one past a count of 2.
  EXPECT_THROW(m.SetValue(2, 1.0), EModel);
  EXPECT_THROW(m.GetValue(-1), EModel);
}

TEST(ModelParams, SampleCountResizesEveryColumnOnlyWhenItDiffers) {
  auto m = Named(2, "p");
  m->SetSampleCount(4);
  EXPECT_EQ(m->GetParamData(1).GetLength(), 4);
  m->GetParamData(0).SetValue(3, 9.0);
  // The first column already has 4 elements, so nothing is resized and the 9.0 in element 3
  // survives.
  m->SetSampleCount(4);
  EXPECT_EQ(m->GetParamData(0)[3], 9.0);
  // A negative count gives no samples and empties every column.
  m->SetSampleCount(-5);
  EXPECT_EQ(m->GetSampleCount(), 0);
  EXPECT_EQ(m->GetParamData(0).GetLength(), 0);
}

TEST(ModelParams, ChangingTheCountMarksTheModelChanged) {
  auto m = Named(2, "p");
  m->ClearChanged();
  // The same count leaves the changed flag clear.
  m->SetParamCount(2);
  EXPECT_FALSE(m->IsChanged());
  m->SetParamCount(3);
  EXPECT_TRUE(m->IsChanged());
}

TEST(ModelParams, DeleteAndInsertKeepValuesNamesAndDescriptionsTogether) {
  // Values 10, 11, 12; deleting parameter 0 must shift p1's value 11 and its description "middle"
  // down to index 0 together.
  auto m = Named(3, "p", 10.0);
  m->SetDescription(1, "middle");
  m->DeleteParam(0);
  EXPECT_EQ(Names(*m), (TStringList{"p1", "p2"}));
  EXPECT_EQ(m->Values(), (TVariateArray{11.0, 12.0}));
  EXPECT_EQ(m->GetDescription(0), "middle");
  m->InsertParam(1);
  EXPECT_EQ(Names(*m), (TStringList{"p1", "", "p2"}));
  EXPECT_EQ(m->Values(), (TVariateArray{11.0, 0.0, 12.0}));
  EXPECT_EQ(m->GetDescription(1), "");
  // Index 2 is now p2, which never had a description.
  EXPECT_EQ(m->GetDescription(2), "");
  // Index checks of delete and insert come from the function base, so they raise EMathFunction
  // rather than EModel, and the failed calls leave the count at 3.
  EXPECT_THROW(m->DeleteParam(3), EMathFunction);
  EXPECT_THROW(m->InsertParam(4), EMathFunction);
  EXPECT_EQ(m->ParamCount(), 3);
}

TEST(ModelParams, ValueValidityFollowsTheBounds) {
  auto m = Named(2, "p");
  EXPECT_TRUE(m->IsValueValid(0));
  m->SetLowerBound(0, 1.0);
  m->SetUpperBound(1, 5.0);
  m->SetValue(0, 0.5);
  // A value equal to the upper bound is still valid; only a value beyond it, such as 5.5, is not.
  m->SetValue(1, 5.0);
  EXPECT_FALSE(m->IsValueValid(0));
  EXPECT_TRUE(m->IsValueValid(1));
  m->SetValue(1, 5.5);
  EXPECT_FALSE(m->IsValueValid(1));
}

// --- Chains and the combined parameter vector -------------------------------------------------

struct Chain {
  std::unique_ptr<TModel> first = Named(2, "a", 1.0);  // 1, 2
  TModel* second = nullptr;                            // 10, 11, 12
  TModel* third = nullptr;                             // 20
  Chain() {
    auto b = Named(3, "b", 10.0);
    auto c = Named(1, "c", 20.0);
    second = b.get();
    third = c.get();
    first->AppendToChain(std::move(b));
    first->AppendToChain(std::move(c));
  }
};

TEST(ModelChain, OffsetsPlaceEachModelInTheCombinedVector) {
  Chain chain;
  std::int32_t next = 0;
  // Starting from 0: first takes 0 and next becomes 2, second takes 2 and next becomes 5, third
  // takes 5 and next becomes 6.
  chain.first->AssignOffsets(next);
  EXPECT_EQ(next, 6);
  EXPECT_EQ(chain.first->GetFirstIndex(), 0);
  EXPECT_EQ(chain.second->GetFirstIndex(), 2);
  EXPECT_EQ(chain.third->GetFirstIndex(), 5);

  // Filled with -1 so that an entry no model wrote would show up.
  TVariateArray combined(6, -1.0);
  for (std::int32_t k = 0; k < 3; ++k) chain.first->GetChainModel(k)->PutValuesTo(combined);
  EXPECT_EQ(combined, (TVariateArray{1.0, 2.0, 10.0, 11.0, 12.0, 20.0}));

  const TVariateArray fresh = {101.0, 102.0, 103.0, 104.0, 105.0, 106.0};
  for (std::int32_t k = 0; k < 3; ++k) chain.first->GetChainModel(k)->GetValuesFrom(fresh);
  EXPECT_EQ(chain.first->Values(), (TVariateArray{101.0, 102.0}));
  EXPECT_EQ(chain.second->Values(), (TVariateArray{103.0, 104.0, 105.0}));
  EXPECT_EQ(chain.third->Values(), (TVariateArray{106.0}));

  // Third needs index 5, which an array of 5 elements lacks.
  TVariateArray shortVector(5);
  EXPECT_THROW(chain.third->PutValuesTo(shortVector), EModel);
  EXPECT_THROW(chain.third->GetValuesFrom(shortVector), EModel);
}

TEST(ModelChain, ChainLengthAndModelsAlongIt) {
  Chain chain;
  EXPECT_EQ(chain.first->GetChainLength(), 3);
  // The length counts from the model asked to the end of the chain, so the second model sees 2.
  EXPECT_EQ(chain.second->GetChainLength(), 2);
  EXPECT_EQ(chain.first->GetChainModel(0), chain.first.get());
  EXPECT_EQ(chain.first->GetChainModel(2), chain.third);
  EXPECT_EQ(chain.first->GetChainModel(3), nullptr);
  EXPECT_EQ(chain.first->GetChainModel(-1), nullptr);
}

TEST(ModelChain, AChangedModelLaterInTheChainMarksTheChainChanged) {
  Chain chain;
  // Clearing on the head clears the flag on every model in the chain.
  chain.first->ClearChanged();
  EXPECT_FALSE(chain.first->IsChanged());
  chain.third->SetParamCount(4);
  EXPECT_TRUE(chain.first->IsChanged());
  chain.first->ClearChanged();
  EXPECT_FALSE(chain.second->IsChanged());
  chain.second->SetShowInstanceNumber(true);
  EXPECT_TRUE(chain.first->IsChanged());
}

TEST(ModelChain, RemovingFromTheChainHandsTheModelBack) {
  Chain chain;
  // The head cannot remove itself.
  EXPECT_EQ(MessageOf([&] { (void)chain.first->RemoveFromChain(chain.first.get()); }), kIncorrectModelList);
  TModel stranger;
  // A model outside the chain is left untouched and nothing is returned.
  EXPECT_EQ(chain.first->RemoveFromChain(&stranger), nullptr);
  // The chain owned second, so ownership passes back to the caller and first's next link skips to
  // third.
  std::unique_ptr<TModel> removed = chain.first->RemoveFromChain(chain.second);
  ASSERT_EQ(removed.get(), chain.second);
  EXPECT_EQ(removed->GetNext(), nullptr);
  EXPECT_EQ(chain.first->GetChainLength(), 2);
  EXPECT_EQ(chain.first->GetNext(), chain.third);
}

TEST(ModelChain, AModelCannotBeLinkedTwice) {
  Chain chain;
  // Third is already in the chain.
  EXPECT_THROW(chain.first->LinkToChain(chain.third), EModel);
  // First's chain leads to third, so linking first after third would close a loop.
  EXPECT_THROW(chain.third->LinkToChain(chain.first.get()), EModel);
  EXPECT_EQ(chain.first->GetChainLength(), 3);
}

TEST(ModelChain, AnUnownedLinkLeavesTheModelAlive) {
  TModel outside;
  outside.SetParamCount(1);
  {
    auto head = Named(1, "h");
    // LinkToChain does not take ownership, so destroying head at the end of the block leaves
    // outside alive.
    head->LinkToChain(&outside);
    EXPECT_EQ(head->GetChainLength(), 2);
  }
  EXPECT_EQ(outside.ParamCount(), 1);
}

TEST(ModelChain, AppendParamsToCopiesNamesDescriptionsAndBoundsButNotValues) {
  auto target = Named(1, "t", 5.0);
  auto source = Named(2, "s", 7.0);
  source->SetDescription(1, "second");
  source->SetLowerBound(0, 0.0);
  source->SetLowerBound(1, 1.0);
  source->AppendParamsTo(*target);
  EXPECT_EQ(Names(*target), (TStringList{"t0", "s0", "s1"}));
  EXPECT_EQ(target->GetDescription(2), "second");
  // Only the parameters are appended; their values start at 0, not at the source's 7 and 8.
  EXPECT_EQ(target->Values(), (TVariateArray{5.0, 0.0, 0.0}));
  ASSERT_TRUE(target->HasLowerBounds());
  // Target had no lower bounds, so its own entry becomes -infinity once the source's bounds
  // arrive.
  EXPECT_EQ(*target->LowerBounds(), (TVariateArray{-kInf, 0.0, 1.0}));
  EXPECT_FALSE(target->HasUpperBounds());

  // A model without bounds appended after one with bounds gives infinite entries.
  auto unbounded = Named(1, "u");
  // No upper bounds exist on either side, so none are created.
  unbounded->AppendParamsTo(*target);
  EXPECT_EQ(*target->LowerBounds(), (TVariateArray{-kInf, 0.0, 1.0, -kInf}));
}

TEST(ModelChain, MergeParamsAddsOnlyTheNamesThatAreMissing) {
  auto m = Named(2, "p", 1.0);  // p0, p1
  TModel other;
  other.SetParamCount(3);
  // "P1" matches p1 and "p0" matches p0 without regard to case, so of other's three parameters
  // only "q" at index 1 is new.
  other.SetParamName(0, "P1");
  other.SetParamName(1, "q");
  other.SetParamName(2, "p0");
  other.SetValue(1, 42.0);
  other.SetUpperBound(1, 50.0);
  // The 9 shows that indices are appended, not overwritten.
  TIntegerArray indices = {9};
  m->MergeParams(other, indices);
  EXPECT_EQ(indices, (TIntegerArray{9, 1}));
  EXPECT_EQ(Names(*m), (TStringList{"p0", "p1", "q"}));
  EXPECT_EQ(m->GetValue(2), 42.0);
  EXPECT_EQ(m->GetUpperBound(2), 50.0);
  EXPECT_EQ(m->GetUpperBound(0), kInf);

  TIntegerArray again;
  // Every name now exists, so a second merge adds nothing.
  m->MergeParams(other, again);
  EXPECT_TRUE(again.empty());
  EXPECT_EQ(m->ParamCount(), 3);
}

// --- Names, titles, descriptions --------------------------------------------------------------

TEST(ModelNames, TheInstanceNumberIsAppendedAndRemoved) {
  TModel m;
  m.SetParamCount(2);
  m.SetInstanceNumber(12);
  m.SetDefaultNames();
  EXPECT_EQ(Names(m), (TStringList{"P0", "P1"}));
  m.ClearChanged();
  // Showing the number appends its digits "12" to each name and marks the model changed.
  m.SetShowInstanceNumber(true);
  EXPECT_TRUE(m.IsChanged());
  EXPECT_EQ(Names(m), (TStringList{"P012", "P112"}));
  // A name set while the number is shown gets the digits too.
  m.SetParamName(1, "K");
  EXPECT_EQ(m.GetParamName(1), "K12");
  // Turning it off cuts the digits from every name, leaving "K" for the name set above.
  m.SetShowInstanceNumber(false);
  EXPECT_EQ(Names(m), (TStringList{"P0", "K"}));
  EXPECT_EQ(m.IndexOfName("k"), 1);
  EXPECT_EQ(m.IndexOfName("x"), -1);
}

TEST(ModelNames, ANamePrefixIsPutInFrontAndThenReplaced) {
  TModel m;
  m.SetParamCount(2);
  m.SetDefaultNames();
  // With no earlier prefix, "G" is put in front of each name; "H" then replaces the first "G" in
  // each.
  m.SetNamePrefix("G");
  EXPECT_EQ(Names(m), (TStringList{"GP0", "GP1"}));
  m.SetNamePrefix("H");
  EXPECT_EQ(Names(m), (TStringList{"HP0", "HP1"}));
  // A name set later also receives the current prefix.
  m.SetParamName(0, "q");
  EXPECT_EQ(m.GetParamName(0), "Hq");
}

TEST(ModelNames, PrefixedDescriptionsFollowTheTitle) {
  TModel m;
  m.SetParamCount(2);
  m.SetDefaultNames();
  m.SetDescription(0, "mean");
  m.SetDescription(1, "spread");
  m.SetTitle("Normal");
  m.SetDescriptionsPrefixed(true);
  EXPECT_EQ(m.GetDescription(0), "Normal mean");
  // With prefixed descriptions, the new title replaces "Normal" in each description.
  m.SetTitle("Gamma");
  EXPECT_EQ(m.GetDescription(1), "Gamma spread");
  m.SetDescription(0, "shape");
  EXPECT_EQ(m.GetDescription(0), "Gamma shape");
  // Unprefixing takes "Gamma " off again.
  m.SetDescriptionsPrefixed(false);
  EXPECT_EQ(m.GetDescription(0), "shape");
  TStringList list;
  m.ListParamDescriptions(list);
  // Each entry is name, separator "=" and description.
  EXPECT_EQ(list, (TStringList{"P0=shape", "P1=spread"}));
}

TEST(ModelNames, TextsOfValuesAndFit) {
  auto m = Named(1, "r", 0.1);
  // General format with 15 significant digits prints 0.1 as "0.1" and 1/3 as fifteen threes.
  EXPECT_EQ(m->GetValueText(0), "0.1");
  m->SetValue(0, 1.0 / 3.0);
  EXPECT_EQ(m->GetParamText(0), "r0: 0.333333333333333");
  m->SetFitValue(12.5);
  EXPECT_EQ(m->GetFitText(), "GoF: 12.5");
  FormatArray formats = {ftString};
  // One parameter at offset 2: the array grows to 3, entry 2 becomes ftFloat, and entry 1 is a
  // grown entry that reads as ftFloat because ftFloat is 0.
  m->GetParamFormats(formats, 2);
  EXPECT_EQ(formats, (FormatArray{ftString, ftFloat, ftFloat}));
}

// --- Copies -----------------------------------------------------------------------------------

TEST(ModelCopy, AssignCopiesEverythingAndCountsTheInstance) {
  auto source = Named(2, "p", 3.0);
  source->SetSampleCount(2);
  source->GetParamData(1).SetValue(1, 8.0);
  source->SetTitle("T");
  source->SetDescription(0, "d");
  source->SetLowerBound(1, 0.0);
  source->SetInstanceNumber(4);
  TModel copy;
  copy.Assign(*source);
  EXPECT_EQ(copy.ParamCount(), 2);
  // The copy's instance number is the source's 4 plus 1.
  EXPECT_EQ(copy.GetInstanceNumber(), 5);
  EXPECT_EQ(copy.Values(), source->Values());
  EXPECT_EQ(copy.GetTitle(), "T");
  EXPECT_EQ(copy.GetDescription(0), "d");
  EXPECT_EQ(copy.GetLowerBound(1), 0.0);
  EXPECT_EQ(copy.GetSampleCount(), 2);
  EXPECT_EQ(Names(copy), Names(*source));
  EXPECT_EQ(copy.GetParamData(1)[1], 8.0);
  // The sample column is copied, not shared.
  EXPECT_NE(&copy.GetParamData(1), &source->GetParamData(1));
}

TEST(ModelCopy, CopyParamCopiesValueDescriptionAndColumn) {
  auto source = Named(2, "s", 5.0);
  source->SetDescription(1, "from");
  auto dest = Named(2, "d");
  dest->CopyParam(*source, 1, 0);
  // Source parameter 1 holds 5 + 1 = 6.
  EXPECT_EQ(dest->GetValue(0), 6.0);
  EXPECT_EQ(dest->GetDescription(0), "from");
  EXPECT_EQ(dest->GetParamName(0), "s1");
  EXPECT_EQ(dest->GetParamData(0).GetIdentity(), 0);
  // Source index 2 is beyond the source's two parameters; a negative index below does nothing.
  EXPECT_THROW(dest->CopyParam(*source, 2, 0), EModel);
  dest->CopyParam(*source, -1, 0);  // nothing
}

// --- Data links -------------------------------------------------------------------------------

TEST(ModelLinks, ParameterColumnsLinkToOtherColumnsAndBack) {
  TDataVector catches(3);
  catches.SetName("catch");
  for (int i = 0; i < 3; ++i) catches.SetValue(i, 1.0 + i);
  auto m = Named(2, "p");
  // The log transform is set before linking, so the linked column holds log(1), log(2), log(3) and
  // its source text is wrapped as "Ln(catch)".
  m->GetParamData(1).SetTransform(ttLog);
  m->LinkParamData(1, &catches);
  EXPECT_EQ(m->GetDataSource(1), &catches);
  EXPECT_EQ(m->GetSourceText(1), "Ln(catch)");
  EXPECT_EQ(m->GetSourceText(0), "");
  EXPECT_EQ(m->IndexOfDataSource(&catches), 1);
  EXPECT_NEAR(m->GetParamData(1)[2], std::log(3.0), 1e-15);

  TDataVector other(3);
  other.Fill(1.0);
  m->ReplaceDataSource(&catches, &other);
  EXPECT_EQ(m->GetDataSource(1), &other);
  // A null old source matches nothing, so the unlinked column 0 stays unlinked.
  m->ReplaceDataSource(nullptr, &catches);
  EXPECT_EQ(m->GetDataSource(0), nullptr);
  m->UnlinkParamData();
  EXPECT_EQ(m->GetDataSource(1), nullptr);
}

TEST(ModelLinks, ReleaseDataFromDetachesTheOtherModelsViews) {
  auto owner = Named(1, "o");
  owner->SetSampleCount(2);
  auto user = Named(2, "u");
  user->LinkParamData(0, &owner->GetParamData(0));
  owner->ReleaseDataFrom(*user);
  EXPECT_EQ(user->GetDataSource(0), nullptr);
  // Detaching keeps the owner's 2 elements, although the user model itself has no samples.
  EXPECT_EQ(user->GetParamData(0).GetLength(), 2);
}

TEST(ModelLinks, DestroyingAModelLeavesViewsOfItsColumnsIntact) {
  auto user = Named(1, "u");
  {
    // The owner is destroyed at the end of this block while user's column still views its column
    // 0.
    auto owner = Named(1, "o");
    owner->SetSampleCount(2);
    owner->GetParamData(0).SetValue(1, 4.0);
    user->LinkParamData(0, &owner->GetParamData(0));
  }
  EXPECT_EQ(user->GetDataSource(0), nullptr);
  EXPECT_EQ(user->GetParamData(0)[1], 4.0);
}

TEST(ModelLinks, NumberingFindsColumnsAndUnresolvedLinks) {
  auto m = Named(3, "p");
  std::int32_t next = 1;
  // Identities 1, 2 and 3 go to the three columns and next ends at 4, so identity 2 is column 1.
  m->NumberDataVectors(next);
  EXPECT_EQ(next, 4);
  EXPECT_EQ(m->FindDataVector(2), &m->GetParamData(1));
  EXPECT_EQ(m->FindDataVector(9), nullptr);
  EXPECT_EQ(m->FindUnresolvedDataVector(), nullptr);
}

// --- Streaming --------------------------------------------------------------------------------

TEST(ModelStream, AModelRoundTripsItsStreamedSection) {
  auto m = Named(2, "p", 1.5);
  m->SetSampleCount(3);
  m->GetParamData(0).SetValue(2, 7.0);
  m->SetTitle("Catch Effort Model");
  m->SetLowerBound(1, 0.0);
  m->SetActive(false);
  std::int32_t next = 3;
  // Moves the first index to 3, a field the section streams.
  m->AssignOffsets(next);
  const std::string bytes = Written([&](TWriter& w) { m->Save(w); });
  std::istringstream in(bytes);
  TReader r(in);
  TModel back(r);
  EXPECT_EQ(back.ParamCount(), 2);
  EXPECT_EQ(back.Values(), (TVariateArray{1.5, 2.5}));
  EXPECT_EQ(back.GetTitle(), "Catch Effort Model");
  EXPECT_FALSE(back.GetActive());
  EXPECT_EQ(back.GetFirstIndex(), 3);
  EXPECT_EQ(back.GetSampleCount(), 3);
  EXPECT_EQ(back.GetLowerBound(1), 0.0);
  EXPECT_EQ(Names(back), (TStringList{"p0", "p1"}));
  EXPECT_EQ(back.GetParamData(0)[2], 7.0);
  // Saving the reloaded model gives the same bytes as the original.
  EXPECT_EQ(Written([&](TWriter& w) { back.Save(w); }), bytes);
}

TEST(ModelStream, ReadingIntoAnExistingModelReloadsItsColumnsInPlace) {
  auto m = Named(2, "p", 1.0);
  const std::string bytes = Written([&](TWriter& w) { m->Save(w); });
  // Three parameters before loading two; the load must reuse column 0 in place rather than replace
  // it.
  auto target = Named(3, "old");
  TDataVector* const kept = &target->GetParamData(0);
  std::istringstream in(bytes);
  TReader r(in);
  target->Load(r);
  EXPECT_EQ(&target->GetParamData(0), kept);
  EXPECT_EQ(Names(*target), (TStringList{"p0", "p1"}));
}

TEST(ModelStream, LinksBetweenModelsSurviveSavingThroughIdentities) {
  auto owner = Named(1, "o");
  owner->SetSampleCount(2);
  owner->GetParamData(0).SetValue(0, 3.0);
  auto user = Named(1, "u");
  user->LinkParamData(0, &owner->GetParamData(0));
  std::int32_t next = 1;
  // Owner's column gets identity 1 and user's gets 2, so the saved link can be expressed by
  // identity.
  owner->NumberDataVectors(next);
  user->NumberDataVectors(next);
  const std::string ownerBytes = Written([&](TWriter& w) { owner->Save(w); });
  const std::string userBytes = Written([&](TWriter& w) { user->Save(w); });

  std::istringstream ownerIn(ownerBytes);
  TReader ownerReader(ownerIn);
  TModel ownerBack(ownerReader);
  std::istringstream userIn(userBytes);
  TReader userReader(userIn);
  TModel userBack(userReader);
  // Loading does not resolve links: the reloaded user column carries a negative identity whose
  // negation is the source's identity, and the caller matches it, sets the source and clears the
  // identity.
  TDataVector* unresolved = userBack.FindUnresolvedDataVector();
  ASSERT_NE(unresolved, nullptr);
  TDataVector* found = ownerBack.FindDataVector(-unresolved->GetIdentity());
  ASSERT_EQ(found, &ownerBack.GetParamData(0));
  unresolved->SetSource(found);
  unresolved->ClearIdentity();
  EXPECT_EQ(userBack.GetParamData(0)[0], 3.0);
  EXPECT_EQ(userBack.FindUnresolvedDataVector(), nullptr);
}

TEST(ModelStream, ASectionWhoseValuesDoNotMatchItsCountIsRefused) {
  auto m = Named(2, "p");
  const std::string good = Written([&](TWriter& w) { m->Save(w); });
  // Rewrite the section with one value too few.
  const std::string bad = Written([&](TWriter& w) {
    m->TMathFunction::Save(w);
    // Active, first index 0, sample high -1 and an empty title, then one value for a count of 2.
    w.WriteBoolean(true);
    w.WriteInteger(0);
    w.WriteInteger(-1);
    w.WriteString("");
    WriteVariateArray(w, {1.0});
  });
  std::istringstream in(bad);
  TReader r(in);
  TModel back;
  EXPECT_THROW(back.Load(r), EReadError);
  // Every truncated prefix of a good section must raise, yet leave one value and one existing
  // column per parameter, so the model stays usable.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    std::istringstream part(good.substr(0, cut));
    TReader rp(part);
    TModel partial;
    EXPECT_THROW(partial.Load(rp), Error) << "cut at " << cut;
    ASSERT_EQ(partial.Values().size(), static_cast<size_t>(partial.ParamCount()));
    for (std::int32_t i = 0; i < partial.ParamCount(); ++i) EXPECT_GE(partial.GetParamData(i).GetLength(), 0);
  }
}

// --- Simulation -------------------------------------------------------------------------------

// Draws its two values from the global generator at each fit; chosen fits fail, after leaving
// a stale marker behind as a real failed fit would.
class FlakyModel : public TModel {
 public:
  static constexpr double kStale = -999.0;
  // Receives the zero-based number of the Fit call, counting the fit before the simulation loop as
  // 0.
  std::function<bool(int)> failOnCall = [](int) { return false; };
  int fits = 0;
  int begins = 0;
  int ends = 0;
  int prepares = 0;

  FlakyModel() {
    SetParamCount(2);
    SetDefaultNames();
  }
  double Fit() override {
    const int call = fits++;
    if (failOnCall(call)) {
      // The stale values stay behind on failure, so a loop that stored a sample after a failed fit
      // would leave -999 in a column.
      SetValue(0, kStale);
      SetValue(1, kStale);
      throw EIterations(kTooManyIterations);
    }
    SetValue(0, GlobalRan().UniformDeviate());
    SetValue(1, 10.0 + GlobalRan().UniformDeviate());
    return 0.0;
  }
  void BeginSimulation() override { ++begins; }
  void EndSimulation() override { ++ends; }
  void PrepareSimulationStep() override { ++prepares; }
};

TEST(ModelSimulate, EverySampleIsARealDrawWhenSomeFitsFail) {
  GlobalRan().Seed(20240611u);
  FlakyModel m;
  m.SetSampleCount(250);
  // Call 0 is the fit before the loop; then every third draw fails, and one sample needs
  // nine attempts.
  m.failOnCall = [](int call) { return call > 0 && (call % 3 == 0 || (call >= 40 && call < 47)); };
  int progressCalls = 0;
  ASSERT_TRUE(m.Simulate([&](std::int64_t done, std::int64_t total) {
    EXPECT_EQ(total, 250);
    EXPECT_LE(done, total);
    ++progressCalls;
    return ProgressAnswer::Continue;
  }));
  EXPECT_EQ(progressCalls, 126);  // at 0, every 250 div 100 = 2 samples, and at the end
  EXPECT_EQ(m.begins, 1);
  EXPECT_EQ(m.ends, 1);
  // Every draw attempt, retried ones included, is preceded by PrepareSimulationStep; only the fit
  // before the loop has none.
  EXPECT_EQ(m.prepares, m.fits - 1);
  for (int k = 0; k < 250; ++k) {
    const double a = m.GetParamData(0)[k];
    const double b = m.GetParamData(1)[k];
    // The ranges prove that no stale -999 from a failed fit reached a column.
    ASSERT_GE(a, 0.0) << k;
    ASSERT_LT(a, 1.0) << k;
    ASSERT_GE(b, 10.0) << k;
    ASSERT_LT(b, 11.0) << k;
  }
  EXPECT_NE(m.GetParamData(0)[0], m.GetParamData(0)[1]);
}

TEST(ModelSimulate, FewerThanAHundredSamplesStillReportEverySample) {
  GlobalRan().Seed(7u);
  FlakyModel m;
  m.SetSampleCount(7);
  int progressCalls = 0;
  ASSERT_TRUE(m.Simulate([&](std::int64_t, std::int64_t) {
    ++progressCalls;
    return ProgressAnswer::Continue;
  }));
  // With 7 samples the step rounds below one sample, so progress is reported at each of samples
  // 0..6 and once at the end: 8 calls; the 8 fits are the first fit and one per sample.
  EXPECT_EQ(progressCalls, 8);
  EXPECT_EQ(m.fits, 8);
}

TEST(ModelSimulate, AModelThatKeepsFailingRaisesAndSaysHowManySucceeded) {
  GlobalRan().Seed(11u);
  FlakyModel m;
  m.SetSampleCount(10);
  // Samples 0..2 succeed at once (calls 1..3); every later fit fails.
  m.failOnCall = [](int call) { return call > 3; };
  const std::string message = MessageOf([&] { (void)m.Simulate(); });
  EXPECT_EQ(message, std::string("Error: only 3 of 10 simulations succeeded (") + kTooManyIterations + ")");
  EXPECT_EQ(m.begins, 1);
  // EndSimulation still runs after the loop raises.
  EXPECT_EQ(m.ends, 1);
  EXPECT_EQ(m.fits, 4 + kSimulationAttempts);
}

TEST(ModelSimulate, AFailingFirstFitLeavesBeforeAnyHook) {
  FlakyModel m;
  m.SetSampleCount(5);
  m.failOnCall = [](int call) { return call == 0; };
  // The first fit's own exception comes out, with no hook called before it.
  EXPECT_THROW((void)m.Simulate(), EIterations);
  EXPECT_EQ(m.begins, 0);
  EXPECT_EQ(m.ends, 0);
  EXPECT_EQ(m.prepares, 0);
}

TEST(ModelSimulate, ANonFiniteValueCountsAsAFailedDraw) {
  class NanOnce : public TModel {
   public:
    int fits = 0;
    NanOnce() { SetParamCount(1); }
    double Fit() override {
      // Call 0 (the fit before the loop) gives 1, call 1 gives MissingValue and is retried, calls
      // 2 and 3 give 3 and 4 for samples 0 and 1.
      SetValue(0, fits++ == 1 ? MissingValue : 1.0 * fits);
      return 0.0;
    }
  } m;
  m.SetSampleCount(2);
  (void)m.Simulate();
  EXPECT_EQ(m.GetParamData(0)[0], 3.0);
  EXPECT_EQ(m.GetParamData(0)[1], 4.0);
}

TEST(ModelSimulate, ACancelStopsTheLoopEndsTheSimulationAndRestoresTheSamples) {
  GlobalRan().Seed(3u);
  FlakyModel m;
  m.SetSampleCount(200);
  ASSERT_TRUE(m.Simulate());
  const double first = m.GetParamData(0)[0];
  const double last = m.GetParamData(1)[199];
  const TVariateArray values = m.Values();
  // The columns grow to 300 elements; the snapshot taken by the next call holds them, with the
  // first run's draws still in elements 0..199.
  m.SetSampleCount(300);
  const int fitsBefore = m.fits;
  EXPECT_FALSE(m.Simulate([](std::int64_t done, std::int64_t) {
    // Progress comes every 300 div 100 = 3 samples, so the cancel arrives at the report of 6 done,
    // after samples 0..5.
    return done >= 6 ? ProgressAnswer::Cancel : ProgressAnswer::Continue;
  }));
  EXPECT_EQ(m.ends, 2);
  EXPECT_EQ(m.fits - fitsBefore, 1 + 6);  // the first fit, then samples 0..5
  // The cancelled call restores the snapshot, so count, samples and current values equal those
  // held before it.
  EXPECT_EQ(m.GetSampleCount(), 300);
  EXPECT_EQ(m.GetParamData(0)[0], first);
  EXPECT_EQ(m.GetParamData(1)[199], last);
  EXPECT_EQ(m.Values(), values);
}

TEST(ModelSimulate, PredictAtSampleLoadsTheSampleFirst) {
  class Line : public TModel {
   public:
    Line() { SetParamCount(2); }
    double Predict(double x) override { return GetValue(0) + GetValue(1) * x; }
  } m;
  m.SetSampleCount(2);
  m.SetValue(0, 1.0);
  m.SetValue(1, 2.0);
  m.StoreSample(1);
  m.SetValue(0, 0.0);
  m.SetValue(1, 0.0);
  // Sample 1 holds (1, 2), so the prediction at 3 is 1 + 2 × 3 = 7 although the current values are
  // zero.
  EXPECT_EQ(m.PredictAtSample(3.0, 1), 7.0);
  // Element 2 lies outside the 2-element columns.
  EXPECT_THROW(m.StoreSample(2), EVector);
}

}  // namespace
}  // namespace qf
