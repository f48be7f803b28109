#!/usr/bin/env cwl-runner
# A residue file cut into shards, every shard predicted by a respred job of
# its own, the predictions joined into the output one respred run over the
# whole file prints from its first network-loading line on. (FASTA input:
# turn it into residue lines with respred-prep.cwl#fasta first.)
cwlVersion: v1.2
class: Workflow
label: respred over a large residue file in shards
requirements:
  ScatterFeatureRequirement: {}
  StepInputExpressionRequirement: {}
  InlineJavascriptRequirement: {}

inputs:
  input:
    type: File
    doc: residue file (plain, gzip or compress data)
  shards:
    type: int
    default: 8
    doc: the most shards to cut the input into
  as_profile:
    type: boolean
    default: false
    doc: read the residue lines as profile input (-p), not activity input (-a)
  weight_files: File[]
  ensemble_weights: float[]?
  predicted_class:
    type: boolean
    default: true
  sdev:
    type: boolean
    default: false
  options: string[]?
  threads:
    type: int
    default: 1
  ram_mb:
    type: int
    default: 1000

steps:
  split:
    run: respred-prep.cwl#split
    in:
      input: input
      shards: shards
    out: [shard_files]
  predict:
    run: respred.cwl
    scatter: shard
    in:
      shard: split/shard_files
      as_profile: as_profile
      activity: {valueFrom: '$(inputs.as_profile ? null : inputs.shard)'}
      profile: {valueFrom: '$(inputs.as_profile ? inputs.shard : null)'}
      output_name: {valueFrom: '$(inputs.shard.nameroot).out'}
      weight_files: weight_files
      ensemble_weights: ensemble_weights
      predicted_class: predicted_class
      sdev: sdev
      options: options
      threads: threads
      ram_mb: ram_mb
    out: [prediction]
  merge:
    run: respred-prep.cwl#merge
    in:
      shard_outputs: predict/prediction
      output_name:
        source: input
        valueFrom: '$(self.basename.replace(/\.(gz|Z)$/, "").replace(/\.[^.]*$/, "")).out'
    out: [merged]

outputs:
  prediction:
    type: File
    outputSource: merge/merged
