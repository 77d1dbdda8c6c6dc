#include "demo_plant.h"

#include <fmt/format.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/xml_attribute.h"

namespace dalvex_demo {
namespace {

constexpr int kSampleSeconds = 10;
constexpr int kDaySeconds = 86400;
constexpr int kMeterSeconds = 900;
constexpr int kRowsPerInsert = 500;

struct Tank {
  const char* name;
  const char* description;
  int cycle_seconds;  // one fill and one draw-off
  int phase_seconds;  // where in its cycle the tank is at midnight
  int temperature;    // mean, in tenths of a degree
  int inflow;         // while filling, in tenths of m3/h
  bool writeable;     // entered by hand, so the host may write it
};

constexpr Tank kTanks[] = {
    {"TK101", "Heated buffer tank", 4 * 3600, 0, 650, 180, false},
    {"TK102", "Blend tank", 6 * 3600, 5400, 400, 120, false},
    {"TK103", "Raw water tank (entered by hand)", 8 * 3600, 7200, 200, 90, true},
};

// A small linear congruential generator: the same noise on every machine.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed) {}
  // An integer from -spread to spread.
  int Next(int spread) {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<int>((state_ >> 16) % static_cast<std::uint32_t>(2 * spread + 1)) - spread;
  }

 private:
  std::uint32_t state_;
};

// 653 -> "65.3"; `digits` decimals.
std::string Fixed(long long scaled, int digits) {
  long long unit = 1;
  for (int i = 0; i < digits; ++i) unit *= 10;
  const long long magnitude = scaled < 0 ? -scaled : scaled;
  return fmt::format("{}{}.{:0{}}", scaled < 0 ? "-" : "", magnitude / unit, magnitude % unit,
                     digits);
}

std::string Timestamp(long long seconds) {
  const long long day = seconds / kDaySeconds;
  const long long second_of_day = seconds % kDaySeconds;
  // Days since 1970-01-01 to a civil date (Howard Hinnant's algorithm).
  const long long z = day + 719468;
  const long long era = z / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  const long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return fmt::format("'{}-{:02}-{:02} {:02}:{:02}:{:02}'", y, m, d, second_of_day / 3600,
                     second_of_day / 60 % 60, second_of_day % 60);
}

// Rows as multi-row INSERT statements, a few hundred rows each.
void WriteInserts(std::ostream& out, std::string_view table, std::string_view columns,
                  const std::vector<std::string>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i % kRowsPerInsert == 0)
      out << fmt::format("INSERT INTO \"{}\" ({}) VALUES\n", table, columns);
    const bool last = i + 1 == rows.size() || (i + 1) % kRowsPerInsert == 0;
    out << "  (" << rows[i] << (last ? ");\n" : "),\n");
  }
}

// Level rises from 20 % to 80 % while the tank fills, then falls back while it is drawn off.
int LevelTenths(const Tank& tank, int t) {
  const int half = tank.cycle_seconds / 2;
  const int phase = (t + tank.phase_seconds) % tank.cycle_seconds;
  if (phase < half) return 200 + static_cast<int>(600LL * phase / half);
  return 800 - static_cast<int>(600LL * (phase - half) / half);
}

bool Filling(const Tank& tank, int t) {
  return (t + tank.phase_seconds) % tank.cycle_seconds < tank.cycle_seconds / 2;
}

// Warmest at 14:00, coolest at 02:00, 1.5 degrees either side of the mean.
int DayProfileTenths(int t) {
  const int from_peak = (t - 14 * 3600 + kDaySeconds) % kDaySeconds;
  const int distance = from_peak < kDaySeconds / 2 ? from_peak : kDaySeconds - from_peak;
  return 15 - static_cast<int>(30LL * distance / (kDaySeconds / 2));
}

void WriteTanks(std::ostream& out) {
  out << "CREATE TABLE \"TagLookup\" (\"TagName\" VARCHAR(64) NOT NULL, \"HistoryTable\" "
         "VARCHAR(64) NOT NULL, \"HistoryColumn\" VARCHAR(64) NOT NULL, \"Writeable\" INTEGER, "
         "\"Unit\" VARCHAR(16), \"Description\" VARCHAR(80));\n";
  std::vector<std::string> lookup;
  for (const Tank& tank : kTanks) {
    struct LookupTag {
      const char* column;
      const char* unit;
      const char* what;
    };
    constexpr LookupTag kTags[] = {{"Level", "%", "level"},
                                   {"Temperature", "degC", "temperature"},
                                   {"Flow", "m3/h", "inflow"}};
    for (const LookupTag& tag : kTags) {
      lookup.push_back(fmt::format("'{0}.{1}', '{0}_History', '{1}', {2}, '{3}', '{4} {5}'",
                                   tank.name, tag.column, tank.writeable ? 1 : 0, tag.unit,
                                   tank.description, tag.what));
    }
  }
  WriteInserts(out, "TagLookup",
               "\"TagName\", \"HistoryTable\", \"HistoryColumn\", \"Writeable\", \"Unit\", "
               "\"Description\"",
               lookup);

  std::uint32_t seed = 1;
  for (const Tank& tank : kTanks) {
    out << fmt::format(
        "CREATE TABLE \"{0}_History\" (\"Time\" TIMESTAMP NOT NULL, \"Level\" DOUBLE PRECISION, "
        "\"Temperature\" DOUBLE PRECISION, \"Flow\" DOUBLE PRECISION);\n"
        "CREATE INDEX \"{0}_History_Time\" ON \"{0}_History\" (\"Time\");\n",
        tank.name);
    Noise level_noise(seed++), temperature_noise(seed++), flow_noise(seed++);
    std::vector<std::string> rows;
    for (int t = 0; t < kDaySeconds; t += kSampleSeconds) {
      const int level = LevelTenths(tank, t) + level_noise.Next(2);
      const int temperature = tank.temperature + DayProfileTenths(t) + temperature_noise.Next(1);
      const int flow = Filling(tank, t) ? tank.inflow + flow_noise.Next(3) : 0;
      rows.push_back(fmt::format("{}, {}, {}, {}", Timestamp(kDayStart + t), Fixed(level, 1),
                                 Fixed(temperature, 1), Fixed(flow, 1)));
    }
    WriteInserts(out, fmt::format("{}_History", tank.name),
                 "\"Time\", \"Level\", \"Temperature\", \"Flow\"", rows);
  }
}

// Counters read every 15 minutes: more power and water on the day shift (06:00 to 22:00).
// The water meter missed its 12:00 reading.
void WriteUtilityMeter(std::ostream& out) {
  out << "CREATE TABLE \"UtilityMeter\" (\"Time\" TIMESTAMP NOT NULL, \"Electricity_kWh\" DOUBLE "
         "PRECISION, \"Water_m3\" DOUBLE PRECISION, \"Steam_t\" DOUBLE PRECISION);\n";
  Noise noise(100);
  long long electricity = 1523400;  // tenths of kWh
  long long water = 831520;         // hundredths of m3
  long long steam = 22105;          // tenths of t
  std::vector<std::string> rows;
  for (int t = 0; t < kDaySeconds; t += kMeterSeconds) {
    const bool day_shift = t >= 6 * 3600 && t < 22 * 3600;
    rows.push_back(fmt::format("{}, {}, {}, {}", Timestamp(kDayStart + t), Fixed(electricity, 1),
                               t == 12 * 3600 ? std::string("NULL") : Fixed(water, 2),
                               Fixed(steam, 1)));
    electricity += (day_shift ? 3100 : 1200) + noise.Next(150);
    water += (day_shift ? 450 : 120) + noise.Next(40);
    steam += (day_shift ? 12 : 4) + noise.Next(2);
  }
  WriteInserts(out, "UtilityMeter", "\"Time\", \"Electricity_kWh\", \"Water_m3\", \"Steam_t\"",
               rows);
}

struct Batch {
  const char* unit;
  int start_minute;  // of the plant's day
  int stop_minute;   // -1: still running at the end of the day
  int product;       // index into kProducts
  int quantity;      // in tenths of kg; -1: not weighed yet
};

struct Product {
  const char* name;
  const char* recipe;
};

constexpr Product kProducts[] = {
    {"Resin A", "RA-12"}, {"Resin B", "RB-07"}, {"Primer", "PR-03"}, {"Varnish", "VN-21"}};

// Reactor R1 runs resin batches of about 1 h 50 min, R2 coatings of about 2 h 20 min, each with
// 20 to 30 minutes of cleaning between batches. Numbered in order of their starts.
constexpr Batch kBatches[] = {
    {"R1", 10, 120, 0, 18400},    {"R2", 35, 175, 2, 24105},    {"R1", 140, 245, 0, 18625},
    {"R2", 200, 345, 2, 23980},   {"R1", 265, 380, 1, 17955},   {"R2", 370, 505, 3, 22500},
    {"R1", 400, 510, 1, 18100},   {"R1", 530, 635, 0, 18510},   {"R2", 535, 675, 3, 22655},
    {"R1", 655, 765, 0, 18385},   {"R2", 700, 845, 3, 22415},   {"R1", 785, 900, 1, 18020},
    {"R2", 870, 1010, 2, 24150},  {"R1", 920, 1025, 1, 17980},  {"R2", 1035, 1170, 2, 23870},
    {"R1", 1045, 1155, 0, 18470}, {"R1", 1175, 1285, 0, 18295}, {"R2", 1195, 1335, 3, 22580},
    {"R1", 1305, 1420, 1, 18065}, {"R2", 1360, -1, 2, -1},
};

void WriteBatches(std::ostream& out) {
  out << "CREATE TABLE \"Batches\" (\"BatchID\" VARCHAR(16) NOT NULL, \"Unit\" VARCHAR(8), "
         "\"StartTime\" TIMESTAMP, \"StopTime\" TIMESTAMP, \"Product\" VARCHAR(32), \"Recipe\" "
         "VARCHAR(16), \"Quantity\" DOUBLE PRECISION);\n";
  std::vector<std::string> rows;
  int number = 0;
  for (const Batch& batch : kBatches) {
    const Product& product = kProducts[batch.product];
    rows.push_back(
        fmt::format("'B2403-{:02}', '{}', {}, {}, '{}', '{}', {}", ++number, batch.unit,
                    Timestamp(kDayStart + 60LL * batch.start_minute),
                    batch.stop_minute < 0 ? std::string("NULL")
                                          : Timestamp(kDayStart + 60LL * batch.stop_minute),
                    product.name, product.recipe,
                    batch.quantity < 0 ? std::string("NULL") : Fixed(batch.quantity, 1)));
  }
  WriteInserts(out, "Batches",
               "\"BatchID\", \"Unit\", \"StartTime\", \"StopTime\", \"Product\", \"Recipe\", "
               "\"Quantity\"",
               rows);
}

// The end of a batch's records: its stop, or the end of the plant's day while it runs.
int EndMinute(const Batch& batch) {
  return batch.stop_minute < 0 ? kDaySeconds / 60 : batch.stop_minute;
}

// What each batch recorded into the narrow table BatchRecords, one row per value: the charge
// five minutes in, and the reactor temperature at 20 and 60 minutes, and at 100 minutes in
// batches of more than 110 minutes. A running batch has only what it recorded by midnight.
void WriteBatchRecords(std::ostream& out) {
  out << "CREATE TABLE \"BatchRecords\" (\"BatchID\" VARCHAR(16) NOT NULL, \"Unit\" VARCHAR(8), "
         "\"TagName\" VARCHAR(32) NOT NULL, \"Value\" DOUBLE PRECISION, \"RecordTime\" "
         "TIMESTAMP);\n";
  // Charges in tenths of kg, by product; temperatures in tenths of a degree, by reactor: R1
  // heats its resins to about 150 degrees, R2 its coatings to about 80.
  constexpr int kCharges[] = {19150, 18700, 24800, 23100};
  constexpr int kR1Temperatures[] = {1180, 1460, 1525};
  constexpr int kR2Temperatures[] = {640, 815, 780};
  constexpr int kTemperatureMinutes[] = {20, 60, 100};
  Noise noise(200);
  std::vector<std::string> rows;
  int number = 0;
  for (const Batch& batch : kBatches) {
    const std::string id = fmt::format("B2403-{:02}", ++number);
    const int end = EndMinute(batch);
    const auto record = [&](const char* tag, const std::string& value, int minute) {
      if (batch.start_minute + minute >= end) return;
      rows.push_back(fmt::format("'{}', '{}', '{}', {}, {}", id, batch.unit, tag, value,
                                 Timestamp(kDayStart + 60LL * (batch.start_minute + minute))));
    };
    record("Charge", Fixed(kCharges[batch.product] + noise.Next(60), 1), 5);
    const bool r1 = std::string_view(batch.unit) == "R1";
    const int recorded = end - batch.start_minute > 110 ? 3 : 2;
    for (int i = 0; i < recorded; ++i) {
      const int temperature = (r1 ? kR1Temperatures : kR2Temperatures)[i] + noise.Next(12);
      record("Temperature", Fixed(temperature, 1), kTemperatureMinutes[i]);
    }
  }
  WriteInserts(out, "BatchRecords", "\"BatchID\", \"Unit\", \"TagName\", \"Value\", \"RecordTime\"",
               rows);
}

// The lab's samples of each batch: three to five, spread over its run at irregular minutes, each
// tested for viscosity, pH or both. Resins thicken and turn slightly acid as they react; coatings
// thin out as they are let down.
void WriteLabSamples(std::ostream& out) {
  out << "CREATE TABLE \"LabSamples\" (\"BatchID\" VARCHAR(16) NOT NULL, \"SampleTime\" TIMESTAMP "
         "NOT NULL, \"Analyte\" VARCHAR(32) NOT NULL, \"Result\" DOUBLE PRECISION);\n";
  Noise noise(300);
  std::vector<std::string> rows;
  int number = 0;
  for (const Batch& batch : kBatches) {
    const std::string id = fmt::format("B2403-{:02}", ++number);
    const int duration = EndMinute(batch) - batch.start_minute;
    const bool resin = batch.product <= 1;
    const int samples = 3 + number % 3;
    for (int i = 0; i < samples; ++i) {
      // At least 13 minutes apart before the noise, so the samples stay in order.
      const int minute = batch.start_minute + duration * (i + 1) / (samples + 1) + noise.Next(4);
      const std::string time = Timestamp(kDayStart + 60LL * minute);
      const int progress = 100 * (i + 1) / samples;  // how far through its samples, in percent
      const int viscosity =
          (resin ? 150 + 7 * progress : 900 - 25 * progress / 10) + noise.Next(20);
      const int ph = (resin ? 690 - 80 * progress / 100 : 810 - progress / 5) + noise.Next(4);
      // Both, viscosity only, pH only, in turn.
      const int kind = (number + i) % 3;
      if (kind != 2) rows.push_back(fmt::format("'{}', {}, 'Viscosity', {}", id, time, viscosity));
      if (kind != 1) rows.push_back(fmt::format("'{}', {}, 'pH', {}", id, time, Fixed(ph, 2)));
    }
  }
  WriteInserts(out, "LabSamples", "\"BatchID\", \"SampleTime\", \"Analyte\", \"Result\"", rows);
}

}  // namespace

void WritePlantSql(std::ostream& out) {
  out << "-- The Dalvex demo plant, written by dalvex-demo-plant: 2024-03-01 (UTC), tanks every "
         "10 s, utility meter every 15 min, batches on reactors R1 and R2 with their records and "
         "lab samples.\n"
         "BEGIN;\n";
  WriteTanks(out);
  WriteUtilityMeter(out);
  WriteBatches(out);
  WriteBatchRecords(out);
  WriteLabSamples(out);
  out << "COMMIT;\n";
}

std::string PlantConfiguration(const ConfigurationOptions& options) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!-- The demo plant, written by dalvex-demo-plant. Tanks TK101 to TK103 come from the\n"
      "     lookup table TagLookup (node ODBCProcess); the table UtilityMeter is read in direct\n"
      "     mode (node UtilityMeter). The batches of reactors R1 and R2 in the table Batches\n"
      "     form the batch node Batches; what each batch recorded, one row per value in the\n"
      "     table BatchRecords, the batch data view BatchRecords; the lab's samples of each batch\n"
      "     in the table LabSamples, the discrete node LabSamples. Times in the database are\n"
      "     UTC. -->\n"
      "<settings>\n";
  const auto setting = [&](std::string_view key, std::string_view value) {
    xml += fmt::format("    <setting key=\"{}\" value=\"{}\"/>\n", key,
                       dalvex::XmlAttributeText(value));
  };
  setting("DSN", options.dsn);
  setting("SqlDialect", options.dialect);
  setting("DatabaseConnectionPoolSize", "2");
  setting("QueryTimeout", "20");
  setting("DBSchema", options.schema);
  setting("LeftPunctuation", "\"");
  setting("RightPunctuation", "\"");
  setting("SelectStatementTerminator", ";");
  setting("UseLocalTime", "0");
  setting("Tables", "UtilityMeter");
  setting("LookupTable", "TagLookup");
  setting("TagNameField", "TagName");
  setting("HDBTableField", "HistoryTable");
  setting("HDBTagField", "HistoryColumn");
  setting("WriteableField", "Writeable");
  setting("TimeField", "Time");
  setting("LogLevel", std::to_string(options.log_level));
  xml +=
      "    <BatchNode ViewName=\"Batches\" BatchIDColumn=\"BatchID\" "
      "StartTimeColumn=\"StartTime\" StopTimeColumn=\"StopTime\" FilterColumn=\"\" "
      "FilterValues=\"\"/>\n"
      "    <BatchDataView ViewName=\"BatchRecords\" BatchIDColumn=\"BatchID\" "
      "TagNameColumn=\"TagName\" ValueColumn=\"Value\" FilterColumns=\"Unit\" "
      "TimeColumn=\"RecordTime\" NumSyntheticBatchTags=\"2\"/>\n"
      "    <DiscreteNode NodeName=\"LabSamples\" ViewName=\"LabSamples\" TagLookupView=\"\" "
      "BatchIDField=\"BatchID\" TimeField=\"SampleTime\" TagNameField=\"Analyte\" "
      "ValueField=\"Result\"/>\n"
      "</settings>\n";
  return xml;
}

}  // namespace dalvex_demo
