object Form1: TForm1
  Left = 294
  Top = 116
  Width = 217
  Height = 164
  Caption = 'Form1'
  object Label1: TButton
    Left = 0
    Top = 0
    Width = 209
    Height = 136
    Caption = 'Label1'
  end
end
