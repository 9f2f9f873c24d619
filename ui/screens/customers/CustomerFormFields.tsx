/** The labelled inputs shared by the registration and edit windows. */
import type { ChangeEvent } from 'react';

export interface FieldProps {
  label: string;
  value: string;
  onChange: (value: string) => void;
  type?: 'text' | 'email' | 'number';
  required?: boolean;
  placeholder?: string;
  autoFocus?: boolean;
}

export function Field({ label, value, onChange, type = 'text', required, placeholder, autoFocus }: FieldProps) {
  return (
    <label className="cu-field">
      <span>{label}</span>
      <input
        type={type}
        value={value}
        required={required}
        placeholder={placeholder}
        autoFocus={autoFocus}
        step={type === 'number' ? 'any' : undefined}
        onChange={(e: ChangeEvent<HTMLInputElement>) => onChange(e.target.value)}
      />
    </label>
  );
}
