#!/usr/bin/env cwl-runner
# respred over one residue file with an ensemble of networks. The weight
# files are staged into the job's working folder and a network list naming
# them there (networks.lst, with the ensemble weights) is written beside
# them, so the list resolves wherever the job runs.
cwlVersion: v1.2
class: CommandLineTool
label: respred, per-residue prediction with an ensemble of feed-forward networks
doc: |
  Runs respred -slist over the residue lines of `activity` (-a) and/or
  `profile` (-p) with the networks of `weight_files`, and keeps its standard
  output, the prediction, in `output_name`. A failed run (exit status other
  than 0) fails the step.

baseCommand: respred
arguments:
  - -slist
  - position: 100
    valueFrom: networks.lst

requirements:
  InlineJavascriptRequirement: {}
  InitialWorkDirRequirement:
    listing:
      - $(inputs.weight_files)
      - entryname: networks.lst
        entry: |-
          ${
            var seen = {};
            var lines = [];
            for (var i = 0; i < inputs.weight_files.length; i++) {
              var name = inputs.weight_files[i].basename;
              if (seen[name]) throw "two weight files are named " + name;
              seen[name] = true;
              var w = inputs.ensemble_weights ? inputs.ensemble_weights[i] : 1.0;
              if (w === undefined) throw "fewer ensemble weights than weight files";
              lines.push(name + " " + w);
            }
            return lines.join("\n") + "\n";
          }
  EnvVarRequirement:
    envDef:
      RESPRED_THREADS: $(String(runtime.cores))
  ResourceRequirement:
    coresMin: $(inputs.threads)
    ramMin: $(inputs.ram_mb)

hints:
  SoftwareRequirement:
    packages:
      respred: {}

inputs:
  weight_files:
    type: File[]
    doc: the networks' weight files, in ensemble order (their names must differ)
  ensemble_weights:
    type: float[]?
    doc: one ensemble weight a weight file (1.0 each when absent)
  activity:
    type: File?
    inputBinding: {prefix: -a, position: 10}
    doc: activity input (residue lines; letters for sequence-only networks)
  profile:
    type: File?
    inputBinding: {prefix: -p, position: 11}
    doc: profile input (residue lines with 20 values each)
  predicted_class:
    type: boolean
    default: true
    inputBinding: {prefix: -pc, position: 1}
    doc: end each line with the predicted class letter
  sdev:
    type: boolean
    default: false
    inputBinding:
      position: 2
      valueFrom: '$(self ? ["-sdev", "1"] : null)'
    doc: print each mean's standard deviation over the ensemble
  skip_label:
    type: string?
    inputBinding: {prefix: -s, position: 3}
    doc: skip residues with this label (respred's default is '-')
  options:
    type: string[]?
    inputBinding: {position: 4}
    doc: further respred options, word by word (for example [-z, "500"])
  threads:
    type: int
    default: 1
    doc: cores for the job (handed to respred as RESPRED_THREADS)
  ram_mb:
    type: int
    default: 1000
    doc: memory for the job in MB (grows with the longest sequence)
  output_name:
    type: string
    default: respred.out

stdout: $(inputs.output_name)

outputs:
  prediction:
    type: File
    outputBinding:
      glob: $(inputs.output_name)
    doc: respred's output (run header, options, networks read, one line a residue, the closing count)
